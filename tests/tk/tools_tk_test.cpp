// The batch tools in the real Tk window under Xvfb: table 1 is dropped onto
// the window, the tool's button is pressed, a user at the screen answers Tk's
// own message boxes, and the workbook written is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "app/main_window.h"
#include "common/start_app.h"
#include "formats/editor_support.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/opener.h"
#include "sources/TwoDatainListBox.h"
#include "platform/files/file_system.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using Lines = std::vector<std::string>;

// Every 20 ms: answers an open message box with the next of ::replies and
// writes down its title and text in ::seen.
const char* const kAnswerBoxes = R"tcl(
set ::seen {}
set ::replies {}
proc ::answerBoxes {} {
    set box .__tk__messagebox
    if {[winfo exists $box] && [winfo ismapped $box]} {
        set reply [lindex $::replies 0]
        set ::replies [lrange $::replies 1 end]
        lappend ::seen "[wm title $box]|[$box.msg cget -text]"
        $box.$reply invoke
    }
    after 20 ::answerBoxes
}
::answerBoxes
)tcl";

// Every 20 ms: answers the colour chooser with the next of ::colors (""
// cancels), a whole-number prompt with the next of ::numbers, the input
// dialog with the next of ::inputs (label text pairs, typed, then 提交), and
// writes each down in ::seen, a number prompt with the value it offered.
const char* const kAnswerDialogs = R"tcl(
set ::colors {}
set ::numbers {}
set ::inputs {}
proc ::answerDialogs {} {
    set w .__tk__color
    # The chooser takes a selection once its colour bars are drawn.
    if {[llength $::colors] && [winfo exists $w] && [winfo ismapped $w]
            && [info exists ::tk::dialog::color::__tk__color(red,index)]} {
        set color [lindex $::colors 0]
        set ::colors [lrange $::colors 1 end]
        lappend ::seen "color|[wm title $w]"
        if {$color eq ""} {
            $w.bot.cancel invoke
        } else {
            set ::tk::dialog::color::__tk__color(selection) $color
            ::tk::dialog::color::HandleSelEntry $w
            $w.bot.ok invoke
        }
    }
    foreach d [winfo children .] {
        if {![winfo ismapped $d]} continue
        if {[string match .numberprompt* $d] && [llength $::numbers]
                && [info exists ::tv::numberResult($d)] && $::tv::numberResult($d) eq ""} {
            set n [lindex $::numbers 0]
            set ::numbers [lrange $::numbers 1 end]
            lappend ::seen "number|[wm title $d]|[$d.prompt cget -text]|[$d.entry get]"
            $d.entry delete 0 end
            $d.entry insert 0 $n
            $d.buttons.ok invoke
            break
        }
        if {[string match .inputdialog* $d] && [grab current] eq $d && [llength $::inputs]} {
            set reply [lindex $::inputs 0]
            set ::inputs [lrange $::inputs 1 end]
            lappend ::seen "input|[wm title $d]|[$d.top.prompt cget -text]"
            foreach {label text} $reply {
                for {set i 0} {[winfo exists $d.middle.l$i]} {incr i} {
                    if {[$d.middle.l$i cget -text] ne $label} continue
                    $d.middle.e$i delete 0 end
                    $d.middle.e$i insert 0 $text
                }
            }
            $d.bottom.submit invoke
            break
        }
    }
    after 20 ::answerDialogs
}
::answerDialogs
)tcl";

// Tk's own folder and file dialogs, answered by a user who types the next
// of ::paths into the dialog's entry and presses OK (the folder dialog takes
// a second OK to leave the folder it has changed into). A path written with
// a leading "|" is typed and tried once: when the dialog does not take it,
// "refused|PATH" is seen and the next path is typed.
const char* const kAnswerFileDialogs = R"tcl(
set ::paths {}
set ::pathDialogs {}
set ::pathsChosen 0
trace add variable ::tk::Priv(selectFilePath) write {apply {args { incr ::pathsChosen }}}
proc ::answerFileDialogs {} {
    foreach {d kind} {.__tk_choosedir directory .__tk_filedialog open} {
        if {![winfo exists $d] || ![winfo ismapped $d] || ![llength $::paths]} continue
        if {$d ni $::pathDialogs} {
            lappend ::pathDialogs $d
            lappend ::seen "$kind|[wm title $d]"
        }
        set before $::pathsChosen
        set path [lindex $::paths 0]
        set once [expr {[string index $path 0] eq "|"}]
        if {$once} { set path [string range $path 1 end] }
        $d.contents.f2.ent delete 0 end
        $d.contents.f2.ent insert 0 $path
        $d.contents.f2.ok invoke
        # Chosen: the dialog ends as soon as the program's wait resumes.
        if {$::pathsChosen > $before} {
            set ::paths [lrange $::paths 1 end]
            set ::pathDialogs [lsearch -all -inline -not -exact $::pathDialogs $d]
            break
        }
        if {$once} {
            lappend ::seen "refused|$path"
            set ::paths [lrange $::paths 1 end]
        }
    }
    after 20 ::answerFileDialogs
}
::answerFileDialogs
)tcl";

// A test copies its workbook into a temporary folder, drops it as table 1, queues the answers and
// calls press, which returns what the answering scripts saw. It then compares that list, the
// recorded launches and the workbook read back from disk. The scripts keep their queues in global
// Tcl variables, so answers have to be queued before the press.
class TkTools : public ::testing::Test {
  protected:
    void SetUp() override {
        startApp(h, app, pairs, clock, console);
        // This script comes before the other two because it creates ::seen, to which all three
        // append. Each of them starts its own loop as soon as it is evaluated.
        h.window.eval(kAnswerBoxes);
        h.window.eval(kAnswerDialogs);
        h.window.eval(kAnswerFileDialogs);
        // Nothing is really opened: the replacement writes down the kind of program and the path,
        // for example "excel " and the workbook's path, and reports success. The lock covers
        // launches from different threads; the tests read opened without it, after press has
        // waited for the work to end.
        previous_ = platform::setLauncher([this](platform::ProgramKind kind, const std::string& p) {
            std::lock_guard lock(openedMutex_);
            opened.push_back(std::string(platform::programKindName(kind)) + " " + p);
            return true;
        });
        dir_ = platform::makeTempFolder("tv-tk-tools-");
    }
    void TearDown() override {
        // The running work has to end before the loops that answer its dialogs are cancelled; a
        // task still waiting at a box would otherwise get no reply.
        idle();
        // The answering loops re-arm themselves without end, so their pending timers are cancelled
        // here. The command takes every pending after script of the interpreter, not just those of
        // this fixture.
        h.window.eval("foreach a [after info] { after cancel $a }");
        // The replacement launcher holds a pointer to this fixture and must not stay installed
        // after it is gone.
        platform::setLauncher(previous_);
        // pairs goes before app, the order in which the members would be destroyed anyway. h is
        // declared before both and so outlives them.
        pairs.reset();
        app.reset();
        fs::remove_all(dir_);
    }
    std::string copy(const std::string& fixture, const std::string& as = "") {
        // A fixture kept in a subfolder needs the second argument, since that subfolder does not
        // exist under dir_. copy_file throws when the target is already there, so a test can't
        // copy to the same name twice.
        const fs::path to = dir_ / (as.empty() ? fixture : as);
        fs::copy_file(std::string(TV_TEST_DATA) + "/tools/" + fixture, to);
        return to.string();
    }
    // Drops the workbook onto table 1's path box and picks the field row.
    void dropTable1(const std::string& path, int fieldRow) {
        // The fixture moves clock nowhere else, so the drop is set apart from what comes before
        // and after it: from 1000 it goes to 1001 for the drop and to 1002 before the button is
        // pressed.
        clock += 1;
        h.drop("Editbox_fileurl1", {path});
        // fieldRow counts from 1 and the combobox from 0, so field row 3 selects entry 2. For row
        // 1 nothing is selected and the window keeps the choice it made at the drop.
        if (fieldRow != 1) h.select("Combobox_rowNumofsheet1FD", fieldRow - 1);
        clock += 1;
    }
    // Presses the button; the user answers the boxes in this order.
    Lines press(const std::string& button, const std::string& replies) {
        // replies is a Tcl list of button names such as "yes no ok", one for each message box. A
        // box that finds the queue empty makes the script invoke a widget that does not exist;
        // that error strikes before the loop re-arms, so later boxes would go unanswered too.
        h.window.call({"set", "::replies", replies});
        // Emptied before the press, so the result holds the dialogs of this press alone, even when
        // a test presses twice.
        h.window.call({"set", "::seen", ""});
        h.press(button);
        // Events are pumped until the tool's thread has ended, since dialogs may still come up
        // after the button's command has returned.
        idle();
        Lines seen;
        const std::string all = h.window.call({"set", "::seen"});
        const int n = std::stoi(h.window.call({"llength", all}));
        for (int i = 0; i < n; ++i) seen.push_back(h.window.call({"lindex", all, std::to_string(i)}));
        return seen;
    }
    // The answers of the tool's own dialogs, each a Tcl list.
    void dialogs(const Lines& colors, const Lines& numbers, const std::vector<Lines>& inputs) {
        // The three queues are replaced, not extended, so answers left from an earlier call are
        // dropped. They are separate from ::replies: a colour or a number is not counted among the
        // replies given to press.
        std::vector<std::string> words{"list"};
        words.insert(words.end(), colors.begin(), colors.end());
        h.window.call({"set", "::colors", h.window.call(words)});
        words = {"list"};
        words.insert(words.end(), numbers.begin(), numbers.end());
        h.window.call({"set", "::numbers", h.window.call(words)});
        words = {"list"};
        for (const Lines& one : inputs) {
            // This pairs hides the fixture's member of the same name. Each dialog's labels and
            // texts become a list of their own inside the outer list, so a text such as "学号 姓名 电话"
            // reaches its entry whole.
            std::vector<std::string> pairs{"list"};
            pairs.insert(pairs.end(), one.begin(), one.end());
            words.push_back(h.window.call(pairs));
        }
        h.window.call({"set", "::inputs", h.window.call(words)});
    }
    // The paths typed into Tk's folder and file dialogs, in order.
    void typePaths(const Lines& paths) {
        // A path stays at the head of the queue until the dialog reports a choice, and is typed
        // again every 20 ms until then. That is how the folder dialog gets its second OK. Only a
        // path marked with "|" is given up after one try.
        std::vector<std::string> words{"list"};
        words.insert(words.end(), paths.begin(), paths.end());
        h.window.call({"set", "::paths", h.window.call(words)});
    }
    fs::path dir() const { return dir_; }
    void idle() {
        // The wait ends when the count of live threads is down to max_thread_num, not to zero.
        h.window.pumpUntil([&] { return app->liveThreads() <= max_thread_num; });
    }

    // false keeps Tk's own message boxes on the screen, for the scripts above to answer. Boxes
    // handled by the harness's typing script go to ::test::boxes instead and do not show up in the
    // result of press.
    TkHarness h{false};
    std::unique_ptr<PyWinDesign> app;
    std::unique_ptr<TwoDatainListBox> pairs;
    double clock = 1000.0;
    Lines console;
    Lines opened;

  private:
    fs::path dir_;
    std::mutex openedMutex_;
    platform::Launcher previous_;
};

// The four replies agree to the split, the backup, the filling and the opening, in the order of
// the questions.
TEST_F(TkTools, SplitMergedCellsAsksItsQuestionsAndWritesTheFilledCopy) {
    const std::string path = copy("merged.xlsx");
    dropTable1(path, 2);
    const Lines seen = press(kFirstButtonTool8, "yes yes yes yes");
    EXPECT_EQ(seen, (Lines{"请确认|是否要拆分合并单元格？（Y/N）",
                           "请确认|是否要备份原工作表？（Y/N）\n"
                           "建议选择备份原工作表，否则原工作表格式可能会被破坏！",
                           "请确认|拆分合并单元格完成！是否要将被拆分的空白单元格填充相同的内容？（Y/N）",
                           "请确认|是否要打开Excel工作表查看效果？（Y/N）"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    // The count includes the sheet the tool added, so index 4 is the last one. A wrong count stops
    // the test before that index is used.
    ASSERT_EQ(book->sheetCount(), 5u);
    // From here on copy names the sheet and hides the fixture's function.
    xlsx::Worksheet& copy = book->sheet(4);
    EXPECT_EQ(copy.title(), "拆合并单元格后的-班级名单");
    EXPECT_EQ(book->activeSheet().title(), copy.title());
    EXPECT_TRUE(copy.mergedRanges().empty());
    EXPECT_EQ(copy.valueText(5, 4), "一班");
    // The first sheet still has its 8 merged ranges, which shows that the split was not made
    // there.
    EXPECT_EQ(book->sheet(0).mergedRanges().size(), 8u);
    // Table 1 was read again: its sheet list names the copy.
    EXPECT_EQ(h.window.comboValues("Combobox_sheet1").back(), copy.title());
}

TEST_F(TkTools, DeleteBlankRowsAndColumnsAsksItsQuestionsAndClosesTheSheetUp) {
    const std::string path = copy("blank.xlsx");
    dropTable1(path, 2);
    // The first reply agrees to the deletion. The second declines the backup, so the sheet itself
    // is changed, and the third declines the opening, so no launch may be recorded.
    const Lines seen = press(kFirstButtonTool9, "yes no no");
    EXPECT_EQ(seen, (Lines{"请确认|该工作表中有3个空行，1个空列!\n是否要删除空行与空列？（Y/N）",
                           "请确认|是否要备份原工作表？（Y/N）\n"
                           "建议选择备份原工作表，否则原工作表格式可能会被破坏！",
                           "请确认|是否要打开Excel工作表查看效果？（Y/N）"}));
    EXPECT_TRUE(opened.empty());
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("名单");
    EXPECT_EQ(ws.maxRow(), 7u);
    EXPECT_EQ(ws.valueText(1, 3), "成绩");
    EXPECT_EQ(ws.valueText(7, 2), "钱七");
    // The caption agrees with the 7 rows read from the file, which shows that the window counted
    // table 1 again after the deletion.
    EXPECT_EQ(h.window.caption("statusbar_bottom1"), "表1行数:7 列数:5");
}

TEST_F(TkTools, SimplifiedSummaryShowsTheDropDownsThenWritesTheSummarySheet) {
    const std::string path = copy("summary.xlsx");
    dropTable1(path, 1);
    // The first press only brings up the sort fields' drop-downs. No message box may appear, so
    // there are no replies and the result is empty.
    EXPECT_TRUE(press("Button_tool5", "").empty());
    ASSERT_TRUE(h.window.placement("Combobox1_1"));
    // The indexes count from 0: the first entry of one drop-down, the third of the other, and the
    // third line of the field list.
    h.select("Combobox1_1", 0);
    h.select("Combobox1_2", 2);
    h.clickListLine("Listbox_display1", 2);
    const Lines seen = press("Button_tool5", "ok ok");
    EXPECT_EQ(seen, (Lines{"提醒|此操作一般耗时较长，请耐心等待，且不要关闭程序！",
                           "提示|简化汇总完成！第一排序字段共有：5行。\n"
                           "行高、列宽未设置，请自行调整以达最效打印效果！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("简化汇总后的-学生");
    EXPECT_EQ(book->activeSheet().title(), ws.title());
    EXPECT_EQ(ws.valueText(1, 4), "数量");
    EXPECT_EQ(ws.valueText(2, 3), "赵六、孙八");
    // The message reports 5 rows for the first sort field. Below the headings in row 1 they fill
    // rows 2 to 6, so this is the last row of the summary.
    EXPECT_EQ(ws.valueText(6, 4), "1");
}

TEST_F(TkTools, SplitIntoFilesAsksItsQuestionsAndOpensTheOutputFolder) {
    const std::string path = copy("split.xlsx");
    dropTable1(path, 2);
    h.clickListLine("Listbox_display1", 2);  // 班级
    // "no" asks for new files instead of sheets in the same workbook, the first "yes" says the
    // field is sorted, the second puts numbers into the file names, and "ok" closes the final
    // message.
    const Lines seen = press("Button_tool1", "no yes yes ok");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "请选择|是否将拆分后的工作表保存到原工作簿中？（Y/N）\n如果选择【是】，程序不会生成新文件。\n"
                       "如果选择【否】，程序将在output目录下创建多个新文件。");
    EXPECT_EQ(seen[1], "请选择|所选字段是否已排序？\n（如果排序了请选择【是】，执行速度将会更快；\n"
                       "如果未排序请选择【否】,否则数据将会出错！）\n请您根据实际情况慎重选择！（Y/N）");
    EXPECT_EQ(seen[2], "请选择|输出的文件名称是否需要包含序号？（Y/N）");
    // The last message goes on with the time taken, which differs from run to run, so only its
    // beginning is compared. The size was asserted above because the four entries are read by
    // index.
    EXPECT_EQ(seen[3].rfind("提示|用时：", 0), 0u) << seen[3];
    const fs::path output = fs::path(path).parent_path() / "output";
    EXPECT_EQ(opened, (Lines{"folder " + output.string() + "/"}));
    auto book = xlsx::WorkbookEditor::open((output / "1-一班.xlsx").string());
    ASSERT_EQ(book->sheetCount(), 1u);
    EXPECT_EQ(book->sheet(0).title(), "1-一班(3行)");
    // The field names are in row 2 and the title counts 3 data rows, so they fill rows 3 to 5 and
    // this is the last of them.
    EXPECT_EQ(book->sheet(0).valueText(5, 2), "钱七");
    EXPECT_TRUE(fs::exists(output / "2-二班.xlsx"));
    EXPECT_TRUE(fs::exists(output / "3-三班.xlsx"));
}

TEST_F(TkTools, SplitRowsAsksForTheSeparatorAndWritesTheCopy) {
    const std::string path = copy("split_rows.xlsx");
    dropTable1(path, 3);
    h.clickListLine("Listbox_display1", 1);  // 姓名
    // Answered by the harness's typing script, so the input dialog is recorded in ::test::boxes
    // and is missing from seen below.
    h.answerInput(std::map<std::string, std::string>{{"请输入分隔字符串:", "、"}});
    const Lines seen = press("Button_tool3", "ok ok");
    EXPECT_EQ(seen, (Lines{"提醒|拆行一般耗时较长，请耐心等待，且不要关闭程序！\n"
                           "请注意：目前单元格内容为日期格式时，处理有问题，请手工处理。",
                           "提示|操作完成，请查看效果！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("拆行后的-名单");
    EXPECT_EQ(book->activeSheet().title(), ws.title());
    // Row 4 of the source holds three names joined by the separator, so it becomes rows 4, 5 and 6
    // of the copy, one name in each.
    EXPECT_EQ(ws.valueText(4, 2), "张三");
    EXPECT_EQ(ws.valueText(5, 2), "李四");
    EXPECT_EQ(ws.valueText(6, 2), "王五");
    // The third of the split rows still has the class and the cell comment, so a new row takes
    // over more than its own part of the split cell.
    EXPECT_EQ(ws.valueText(6, 3), "一班");
    ASSERT_TRUE(ws.comment(6, 2));
    EXPECT_EQ(ws.comment(6, 2)->author, "corvalen");
    // The source sheet keeps the joined names: the split was written to the copy alone.
    EXPECT_EQ(book->sheet("名单").valueText(4, 2), "张三、李四、王五");
}

TEST_F(TkTools, AlternatingFillAsksModeExtentAndColourAndColoursTheRows) {
    const std::string path = copy("backcolor.xlsx");
    dropTable1(path, 1);
    h.clickListLine("Listbox_display1", 2);
    // The colour has its own queue. The four replies given to press answer the message boxes
    // before and after the chooser, and seen shows where the chooser came between them.
    dialogs({"#ff8800"}, {}, {});
    const Lines seen = press("Button_tool2", "yes yes ok ok");
    EXPECT_EQ(seen, (Lines{"请选择|请选择间隔填充色的模式:\n1.每隔一行变填充色\n2.根据指定字段数据隔不定行变填充色\n"
                           "是否按第1种模式继续进行？（Y/N）",
                           "请选择|请选择间隔填充色的应用范围:\n1.所有字段\n2.所选字段\n是否按第1种模式继续进行？（Y/N）",
                           "提示|已选第一种模式：每隔一行变填充色！\n按确定后选择单元格填充的颜色。",
                           "color|请选择填充的颜色", "提示|操作完成，请查看间隔填充色的效果！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    EXPECT_EQ(h.window.caption("statusbar_bottom3"), "间隔填充色设置完成。");
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("成绩表");
    // The typed #ff8800 is stored with a leading FF for opacity, as FFFF8800. Both sides of the
    // comparison are truth values: rows 2, 4 and 6 must have the colour in all 7 columns, and rows
    // 3, 5 and 7 must not have it in any.
    for (uint32_t r = 2; r <= 7; ++r)
        for (uint32_t c = 1; c <= 7; ++c)
            EXPECT_EQ(ws.fill(r, c).fgColor.rgb == "FFFF8800", r % 2 == 0) << r << "," << c;
}

TEST_F(TkTools, PageBreaksAskRowsPerPageAndTheTitleRowAndSetTheBreaks) {
    const std::string path = copy("pagebreak.xlsx");
    dropTable1(path, 1);
    // The second sheet is chosen before the field is clicked, since the list of fields belongs to
    // the chosen sheet.
    h.select("Combobox_sheet1", 1);
    h.clickListLine("Listbox_display1", 1);
    dialogs({}, {"2"}, {});
    const Lines seen = press("Button_tool6", "yes yes ok");
    // The number prompt's entry ends with 30, the value it offered, read before the 2 was typed
    // over it.
    EXPECT_EQ(seen, (Lines{"提示|请确保工作表已按所选字段排好序，否则分页会出错!\n\n继续进行吗？(Y/N)",
                           "number|请输入|请输入每页打印行数（注意：不含标题行）。\n注意：该数值应<=每页最多"
                           "可以打印的行数。否则，Excel会添加自动分页符并影响打印效果。|30",
                           "请确认|程序检测到该工作表没有设置打印顶端标题行，是否要将首行设置为打印顶端标题行？（Y/N）",
                           "提示|操作完成，请查看插入分页符后的效果！\n如果Excel中出现自动分页符，您可以手动调高"
                           "每页最多可打印行数（例如：调低每行行高或缩小上下页边距等）！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("短表");
    // A break is given by the row it follows. The heading row 1 is not counted, so with 2 rows a
    // page rows 2 and 3 fill the first page and rows 5 and 6 the third. The page with row 4 alone
    // comes from the selected field, not from the count.
    EXPECT_EQ(ws.rowBreaks(), (std::vector<uint32_t>{3, 4, 6}));
    // The "yes" to the third question made row 1 the repeated heading, a range that starts and
    // ends at row 1.
    EXPECT_EQ(ws.printTitleRows(), std::make_pair(1u, 1u));
    EXPECT_EQ(ws.viewKind(), "pageBreakPreview");
    EXPECT_EQ(book->activeSheet().title(), "短表");
}

TEST_F(TkTools, InsertBlankRowsTakesItsThreeNumbersAndTable1CountsTheNewRows) {
    const std::string path = copy("insertrow.xlsx");
    dropTable1(path, 1);
    // Start at row 2, go on after every 2 rows, insert 1 row each time. The labels must match the
    // dialog's exactly, because an entry is found by its label.
    dialogs({}, {}, {{"1.从第几行开始插入空行？", "2", "2.每隔几行插入空行？", "2", "3.每次插入几行？", "1"}});
    const Lines seen = press("Button_tool8", "no yes");
    EXPECT_EQ(seen, (Lines{"input|请输入|请根据需要输入数值：",
                           "请确认|是否要备份原工作表？（Y/N）\n建议您选择备份原工作表！",
                           "请确认|是否要打开Excel工作表查看效果？（Y/N）"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("学生名单2021级");
    // An empty cell reads as "None". The blank rows come out as rows 2, 5 and 8: one before the
    // start row, then one after each two data rows. The 6 rows of before and the 3 new ones make
    // the 9 shown in the caption.
    const Lines want{"表头", "None", "数据2", "数据3", "None", "数据4", "数据5", "None", "数据6"};
    for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(ws.valueText(r + 1, 1), want[r]) << r + 1;
    EXPECT_EQ(h.window.caption("statusbar_bottom1"), "表1行数:9 列数:3");
}

TEST_F(TkTools, CutSheetTakesTheTypedNamesAndWritesTheCopy) {
    const std::string path = copy("cutsheet.xlsx");
    dropTable1(path, 1);
    // One text with three names in it; the tool splits it at the blanks into the three columns
    // checked below, in the order typed.
    dialogs({}, {}, {{"请输入:", "学号 姓名 电话"}});
    const Lines seen = press("Button_tool9", "ok");
    EXPECT_EQ(seen, (Lines{"input|请输入|请输入裁剪后的字段名称，各字段名之间用空格分隔。\n注意：单个字段名内不可含有空格！",
                           "提示|操作完成，请查看效果并自行调整列宽和格式！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("裁剪后的-学生信息");
    EXPECT_EQ(book->activeSheet().title(), ws.title());
    // The whole row is compared, so a field left over from the source sheet would fail here too.
    EXPECT_EQ(ws.rowValues(1), (std::vector<xlsx::Value>{xlsx::Value::ofText("学号"), xlsx::Value::ofText("姓名"),
                                                          xlsx::Value::ofText("电话")}));
    EXPECT_EQ(ws.valueText(5, 2), "赵六");
    EXPECT_EQ(ws.fill(1, 3).fgColor.rgb, "FF6699CC");
}

TEST_F(TkTools, RenameFilesAsksForBothFoldersAndTheRuleAndCopiesTheFiles) {
    const std::string path = copy("rename.xlsx");
    const fs::path source = dir() / "原照片", output = dir() / "新照片";
    fs::create_directories(source);
    fs::create_directories(output);  // a folder chooser takes only a folder that exists
    std::ofstream(source / "张三.jpg") << "张三的照片";
    dropTable1(path, 1);
    h.window.selectListLines("Listbox_display1", {0});
    // The first path answers the question for the source folder, the second the one for the output
    // folder.
    typePaths({source.string(), output.string()});
    // F3-F1 joins field 3, the class, and field 1, the name, with the hyphen between them, which
    // gives the file name checked below. The ending of the source file is kept.
    h.answerInput(std::map<std::string, std::string>{{"1.请输入文件重命名的规则：", "F3-F1"}});
    const Lines seen = press("Button_tool4", "ok ok ok");
    EXPECT_EQ(seen, (Lines{"提示|请选择原文件所在文件夹！", "directory|选择文件夹",
                           "提示|请再选择文件批量重命名后保存的文件夹。", "directory|选择文件夹",
                           "提示|找到文件共:1个\n未找到：5个\n"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    EXPECT_TRUE(fs::is_regular_file(output / "一班-张三.jpg"));
    // The source file is still in its place, so the tool copied it and did not move it.
    EXPECT_TRUE(fs::is_regular_file(source / "张三.jpg"));
    auto book = xlsx::WorkbookEditor::open(path);
    // The tool marks the outcome in column 13. Row 2 has the one file found and row 3 is one of
    // the 5 without a file, in line with the counts in the last message.
    EXPECT_EQ(book->sheet(0).valueText(1, 13), "有无文件");
    EXPECT_EQ(book->sheet(0).valueText(2, 13), "有");
    EXPECT_EQ(book->sheet(0).valueText(3, 13), "无");
    // The count of files found gave way to the end of the task.
    EXPECT_EQ(h.window.caption("statusbar_bottom3"), "已完成");
}

// The folder chooser takes only a folder that exists: a typed name of none
// leaves it open, and the folder chosen next is used.
TEST_F(TkTools, RenameFilesTakesOnlyAnExistingFolder) {
    const std::string path = copy("rename.xlsx");
    const fs::path source = dir() / "原照片", output = dir() / "新照片", missing = dir() / "没有这个文件夹";
    fs::create_directories(source);
    fs::create_directories(output);
    std::ofstream(source / "张三.jpg") << "张三的照片";
    dropTable1(path, 1);
    h.window.selectListLines("Listbox_display1", {0});
    // The "|" marks the middle path as one to be tried once. The dialog's title is not written
    // down again for the path after it, because the dialog stays open after the refusal and counts
    // as the same one.
    typePaths({source.string(), "|" + missing.string(), output.string()});
    // An empty map submits the dialog as it stands, so the rule it offers applies; under that rule
    // the copied file keeps its name, as checked at the end.
    h.answerInput(std::map<std::string, std::string>{});
    const Lines seen = press("Button_tool4", "ok ok ok");
    EXPECT_EQ(seen, (Lines{"提示|请选择原文件所在文件夹！", "directory|选择文件夹",
                           "提示|请再选择文件批量重命名后保存的文件夹。", "directory|选择文件夹",
                           "refused|" + missing.string(), "提示|找到文件共:1个\n未找到：5个\n"}));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_regular_file(output / "张三.jpg"));
}

TEST_F(TkTools, FillHeadingsAsksItsValuesAndQuestionsAndWritesTheColumn) {
    const std::string path = copy("headings.xlsx");
    dropTable1(path, 1);
    // Only the second entry is typed over; the dialog's other entries keep the values they offer.
    h.answerInput(std::map<std::string, std::string>{{"2.请输入在第几列填充标题：", "5"}});
    // "no" declines the backup. The "yes" is a choice of mode, not a consent: it selects titles
    // that begin with a number, where "no" would select the match with a given text.
    const Lines seen = press("Button_tool10", "no yes ok");
    EXPECT_EQ(seen, (Lines{"请确认|是否要备份原工作表？（Y/N）\n建议您选择备份原工作表！",
                           "请选择|支持的标题匹配模式有两种：1.以数字开头；2.与指定文字匹配。\n"
                           "选Y表示1，选N表示2，取消则退出。",
                           "提示|操作完成，请查看效果并自行调整列宽和格式！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    Lines column;
    for (uint32_t r = 2; r <= 6; ++r) column.push_back(book->sheet(0).valueText(r, 5));
    // A title is repeated down the column until the next one takes over: three rows under the
    // first, two under the second.
    EXPECT_EQ(column, (Lines{"语文", "语文", "语文", "数学", "数学"}));
}

TEST_F(TkTools, PhotosIntoAMergedDocumentAskForFolderDocumentAndWidth) {
    const std::string path = copy("photos.xlsx");
    const std::string doc = copy("merge3.docx");
    dropTable1(path, 1);
    h.window.selectListLines("Listbox_display1", {0});
    typePaths({std::string(TV_TEST_DATA) + "/tools/photos", doc});
    // The width goes through the harness's own prompt script, so the decimal prompt does not
    // appear in seen.
    h.answerNumber("2.5");
    const Lines seen = press("Button_tool7", "ok ok ok ok");
    // Four message boxes and two file dialogs. The first message is long, so only its first line
    // is compared.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].substr(0, seen[0].find('\n')), "操作提示|Word邮件合并不难，难在插入照片!");
    EXPECT_EQ(Lines(seen.begin() + 1, seen.end()),
              (Lines{"提示|请选择照片文件所在文件夹！", "directory|选择文件夹",
                     "提示|请选择一个邮件合并结果文档！", "open|请选择docx文档",
                     "提示|操作完成，已插入照片数：2\n未找到照片文件数：1"}));
    const std::string out = (dir() / "插入照片后的-merge3.docx").string();
    EXPECT_EQ(opened, (Lines{"word " + out}));
    // python-docx: two pictures 2.5 cm wide, as high as their proportions make them.
    EXPECT_EQ(run("/usr/bin/python3 -c \"import sys; from docx import Document; "
                  "[print(s.width, s.height) for s in Document(sys.argv[1]).inline_shapes]\" " +
                  quote(out)),
              "900000 450000\n900000 1800000\n");
}

TEST_F(TkTools, MergeSameSheetsAsksForTheFolderAndStacksTheSheetsOfTheKind) {
    const fs::path folder = dir() / "交回";
    fs::create_directories(folder / "子文件夹");
    // The third file lies in a subfolder. Its rows must stay out of the result, because the
    // question about subfolders is answered with "no".
    for (const char* name : {"一班.xlsx", "三班.xls", "子文件夹/四班.xlsx"})
        fs::copy_file(std::string(TV_TEST_DATA) + "/tools/merge/" + name, folder / name);
    // The second argument leaves out the fixture's subfolder, which does not exist in the
    // temporary folder.
    const std::string path = copy("merge/汇总模板.xlsx", "汇总模板.xlsx");
    dropTable1(path, 2);
    typePaths({folder.string()});
    const Lines seen = press("Button_tool11", "ok no ok");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].substr(0, seen[0].find('\n')),
              "提示|合并同类工作表：把一个文件夹中各工作簿里与表1所选工作表同类的工作表，"
              "合并到表1工作簿的一个新工作表中。");
    EXPECT_EQ(Lines(seen.begin() + 1, seen.end()),
              (Lines{"directory|请选择要合并的工作簿所在文件夹",
                     "请确认|是否同时合并子文件夹中的工作簿？（Y/N）",
                     "提示|合并完成！共合并2个文件中的2个工作表，共6行。\n跳过的工作表：\n"
                     "三班.xls / 缺成绩：字段不同（缺少：成绩）"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet(book->sheetCount() - 1);
    EXPECT_EQ(ws.title(), "合并后的-名单");
    EXPECT_EQ(book->activeSheet().title(), ws.title());
    Lines column;
    // The field names are in row 2 and the message reports 6 rows, so the data fills rows 3 to 8:
    // four rows from the first workbook and two from the second. Column 7 is the added one that
    // names the source file.
    for (uint32_t r = 2; r <= 8; ++r) column.push_back(ws.valueText(r, 2) + "|" + ws.valueText(r, 7));
    EXPECT_EQ(column, (Lines{"姓名|来源文件", "张三|一班.xlsx", "李四|一班.xlsx", "王五|一班.xlsx",
                             "赵六|一班.xlsx", "孙七|三班.xls", "周八|三班.xls"}));
}

}  // namespace
}  // namespace tv::test
