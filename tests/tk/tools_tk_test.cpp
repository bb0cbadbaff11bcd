// The batch tools in the real Tk window under Xvfb: table 1 is dropped onto
// the window, the tool's button is pressed, a user at the screen answers Tk's
// own message boxes, and the workbook written is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/main_window.h"
#include "common/start_app.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/opener.h"
#include "sources/TwoDatainListBox.h"
#include "tk_harness.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using Lines = std::vector<std::string>;

// Every 20 ms: answers an open message box or input dialog with the next of ::replies and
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
    # The input dialog: {submit TEXT} types TEXT into its entry, then 提交;
    # cancel presses 取消.
    foreach d [winfo children .] {
        if {![string match .inputdialog* $d] || ![winfo ismapped $d] || [grab current] ne $d} continue
        set reply [lindex $::replies 0]
        set ::replies [lrange $::replies 1 end]
        lappend ::seen "[wm title $d]|[$d.top.prompt cget -text]"
        if {[lindex $reply 0] eq "submit"} {
            $d.middle.e0 delete 0 end
            $d.middle.e0 insert 0 [lindex $reply 1]
            $d.bottom.submit invoke
        } else {
            $d.bottom.cancel invoke
        }
    }
    after 20 ::answerBoxes
}
::answerBoxes
)tcl";

class TkTools : public ::testing::Test {
  protected:
    void SetUp() override {
        startApp(h, app, pairs, clock, console);
        h.window.eval(kAnswerBoxes);
        previous_ = platform::setLauncher([this](platform::ProgramKind kind, const std::string& p) {
            std::lock_guard lock(openedMutex_);
            opened.push_back(std::string(platform::programKindName(kind)) + " " + p);
            return true;
        });
        std::string t = (fs::temp_directory_path() / "tv-tk-tools-XXXXXX").string();
        dir_ = mkdtemp(t.data());
    }
    void TearDown() override {
        idle();
        h.window.eval("foreach a [after info] { after cancel $a }");
        platform::setLauncher(previous_);
        pairs.reset();
        app.reset();
        fs::remove_all(dir_);
    }
    std::string copy(const std::string& fixture) {
        const fs::path to = dir_ / fixture;
        fs::copy_file(std::string(TV_TEST_DATA) + "/tools/" + fixture, to);
        return to.string();
    }
    // Drops the workbook onto table 1's path box and picks the field row.
    void dropTable1(const std::string& path, int fieldRow) {
        clock += 1;
        h.drop("Editbox_fileurl1", {path});
        if (fieldRow != 1) h.select("Combobox_rowNumofsheet1FD", fieldRow - 1);
        clock += 1;
    }
    // Presses the button; the user answers the boxes in this order.
    Lines press(const std::string& button, const std::string& replies) {
        h.window.call({"set", "::replies", replies});
        h.window.call({"set", "::seen", ""});
        h.press(button);
        idle();
        Lines seen;
        const std::string all = h.window.call({"set", "::seen"});
        const int n = std::stoi(h.window.call({"llength", all}));
        for (int i = 0; i < n; ++i) seen.push_back(h.window.call({"lindex", all, std::to_string(i)}));
        return seen;
    }
    void idle() {
        h.window.pumpUntil([&] { return app->liveThreads() <= max_thread_num; });
    }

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
    ASSERT_EQ(book->sheetCount(), 5u);
    xlsx::Worksheet& copy = book->sheet(4);
    EXPECT_EQ(copy.title(), "拆合并单元格后的-班级名单");
    EXPECT_EQ(book->activeSheet().title(), copy.title());
    EXPECT_TRUE(copy.mergedRanges().empty());
    EXPECT_EQ(copy.valueText(5, 4), "一班");
    EXPECT_EQ(book->sheet(0).mergedRanges().size(), 8u);
    // Table 1 was read again: its sheet list names the copy.
    EXPECT_EQ(h.window.comboValues("Combobox_sheet1").back(), copy.title());
}

TEST_F(TkTools, DeleteBlankRowsAndColumnsAsksItsQuestionsAndClosesTheSheetUp) {
    const std::string path = copy("blank.xlsx");
    dropTable1(path, 2);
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
    EXPECT_EQ(h.window.caption("statusbar_bottom1"), "表1行数:7 列数:5");
}

TEST_F(TkTools, SimplifiedSummaryShowsTheDropDownsThenWritesTheSummarySheet) {
    const std::string path = copy("summary.xlsx");
    dropTable1(path, 1);
    EXPECT_TRUE(press("Button_tool5", "").empty());
    ASSERT_TRUE(h.window.placement("Combobox1_1"));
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
    EXPECT_EQ(ws.valueText(6, 4), "1");
}

TEST_F(TkTools, SplitIntoFilesAsksItsQuestionsAndOpensTheOutputFolder) {
    const std::string path = copy("split.xlsx");
    dropTable1(path, 2);
    h.clickListLine("Listbox_display1", 2);  // 班级
    const Lines seen = press("Button_tool1", "no yes yes ok");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "请选择|是否将拆分后的工作表保存到原工作簿中？（Y/N）\n如果选择【是】，程序不会生成新文件。\n"
                       "如果选择【否】，程序将在output目录下创建多个新文件。");
    EXPECT_EQ(seen[1], "请选择|所选字段是否已排序？\n（如果排序了请选择【是】，执行速度将会更快；\n"
                       "如果未排序请选择【否】,否则数据将会出错！）\n请您根据实际情况慎重选择！（Y/N）");
    EXPECT_EQ(seen[2], "请选择|输出的文件名称是否需要包含序号？（Y/N）");
    EXPECT_EQ(seen[3].rfind("提示|用时：", 0), 0u) << seen[3];
    const fs::path output = fs::path(path).parent_path() / "output";
    EXPECT_EQ(opened, (Lines{"folder " + output.string() + "/"}));
    auto book = xlsx::WorkbookEditor::open((output / "1-一班.xlsx").string());
    ASSERT_EQ(book->sheetCount(), 1u);
    EXPECT_EQ(book->sheet(0).title(), "1-一班(3行)");
    EXPECT_EQ(book->sheet(0).valueText(5, 2), "钱七");
    EXPECT_TRUE(fs::exists(output / "2-二班.xlsx"));
    EXPECT_TRUE(fs::exists(output / "3-三班.xlsx"));
}

TEST_F(TkTools, SplitRowsAsksForTheSeparatorAndWritesTheCopy) {
    const std::string path = copy("split_rows.xlsx");
    dropTable1(path, 3);
    h.clickListLine("Listbox_display1", 1);  // 姓名
    const Lines seen = press("Button_tool3", "{submit 、} ok ok");
    const std::string blanks(26, ' ');
    EXPECT_EQ(seen, (Lines{"请输入|请选择分隔的字符串（字符串长度不限），常见的有：\n、" + blanks + "\n-" + blanks +
                               "\n_" + blanks + "\n，" + blanks + "\n;" + blanks +
                               "\n空格---------------请用 代替" + blanks + "\n手工换行符---------请用sg代替",
                           "提醒|拆行一般耗时较长，请耐心等待，且不要关闭程序！\n"
                           "请注意：目前单元格内容为日期格式时，处理有问题，请手工处理。",
                           "提示|操作完成，请查看效果！"}));
    EXPECT_EQ(opened, (Lines{"excel " + path}));
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("拆行后的-名单");
    EXPECT_EQ(book->activeSheet().title(), ws.title());
    EXPECT_EQ(ws.valueText(4, 2), "张三");
    EXPECT_EQ(ws.valueText(5, 2), "李四");
    EXPECT_EQ(ws.valueText(6, 2), "王五");
    EXPECT_EQ(ws.valueText(6, 3), "一班");
    ASSERT_TRUE(ws.comment(6, 2));
    EXPECT_EQ(ws.comment(6, 2)->author, "corvalen");
    EXPECT_EQ(book->sheet("名单").valueText(4, 2), "张三、李四、王五");
}

}  // namespace
}  // namespace tv::test
