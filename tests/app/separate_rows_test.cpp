// 一行拆多行 on workbooks written by openpyxl: the separator dialog, the rows
// split below each row with the group colours, formats and comments, the
// copy it all happens in, and every way out before the save leaving the file
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool_support.h"
#include "tools/tool_frame.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using Kind = xlsx::Value::Kind;

// The widget name that each test here passes to run to start the tool.
const char* const kButton = "Button_tool3";
// The label of the dialog's single entry, and also the key under which a typed separator is handed
// to answerInput.
const char* const kLabel = "请输入分隔字符串:";
// The note expected on the split field's cell in every row of a group; a row that was not split
// must not carry it.
const char* const kComment = "这是拆行后的数据,前后相同填充色的单元格来自同一行数据。";
// Padding inside the prompt. The boxes are compared as whole strings, so one blank more or less
// makes every comparison with asked fail.
const std::string kBlanks(26, ' ');
const std::string kPrompt = "请选择分隔的字符串（字符串长度不限），常见的有：\n、" + kBlanks + "\n-" +
                            kBlanks + "\n_" + kBlanks + "\n，" + kBlanks + "\n;" + kBlanks +
                            "\n空格---------------请用 代替" + kBlanks +
                            "\n手工换行符---------请用sg代替";
// The boxes are compared as ordered lists: the separator dialog comes first, then the warning,
// then one box that tells how the run ended.
const ShownBox asked{"input", "请输入", kPrompt};
const ShownBox warned{"info", "提醒",
                      "拆行一般耗时较长，请耐心等待，且不要关闭程序！\n"
                      "请注意：目前单元格内容为日期格式时，处理有问题，请手工处理。"};
const ShownBox done{"info", "提示", "操作完成，请查看效果！"};
const ShownBox aborted{"info", "提示", "已中止！"};
// The copy's title is a fixed prefix joined to the source sheet's title, so 名单 gives 拆行后的-名单. The
// tests on other sheets expect the same prefix before 日期 and 空表.
const char* const kCopy = "拆行后的-名单";

// One row of the copy: its 姓名 (column B) as the value kind and value text,
// the 序号 in A, and the group fill ("" for none of the tool's).
struct RowWant {
    // The 1-based row in the copy, counted after the splits above it have pushed it down.
    uint32_t row;
    // Checked apart from the text, because the text alone cannot tell an empty cell from the word
    // None, or the number 12.5 from a string.
    Kind kind;
    std::string name;
    std::string number;
    // Takes the results of groupFill. The value "other" stands for a row with a colour of its own:
    // its fill is not compared, but it must still have no note.
    std::string fill;
};

// Reduces a cell's fill to "", "ffff33", "0099ff" or "other", so that a group's colour can be
// compared as a short word. Only the end of the colour string counts, which lets an alpha prefix
// through: FFFFFF33 ends with FFFF33 and gives "ffff33". A fill that is not solid gives ""
// whatever its colour.
std::string groupFill(xlsx::Worksheet& ws, uint32_t row, uint32_t col) {
    const xlsx::Fill f = ws.fill(row, col);
    if (f.patternType != "solid") return "";
    const std::string rgb = f.fgColor.rgb;
    if (rgb.size() >= 6 && (rgb.ends_with("FFFF33") || rgb.ends_with("ffff33"))) return "ffff33";
    if (rgb.size() >= 6 && (rgb.ends_with("0099FF") || rgb.ends_with("0099ff"))) return "0099ff";
    return "other";
}

// Supplies the usual starting point on the sheet 名单. A test opens the table, queues the dialog's
// answer with answerInput and only then calls run, since the dialog comes up while run is under
// way.
class SeparateRows : public ToolTest {
  protected:
    // Table 1 on the sheet and field row given, the field 姓名 chosen.
    void openNames(const std::string& path, int sheet = 0, int fieldRow = 3) {
        // The field row differs between sheets: 名单 has two title rows above its header, so its
        // fields are in row 3.
        openTable1(path, sheet, fieldRow);
        h.clickListLine("Listbox_display1", 1);
        // Forgets earlier dialogs and notices, so that the counts and the [0] lookups in the tests
        // refer to the coming run.
        w().inputRequests.clear();
        w().notices.clear();
    }
};

TEST_F(SeparateRows, SplitsTheChosenFieldIntoRowsOfItsCopy) {
    struct Case {
        const char* name;
        // An absent value here means that the dialog is confirmed unchanged; it does not mean a
        // cancelled dialog.
        std::optional<std::string> typed;  // nothing: the offered "、" stays
        // Only the rows worth checking are listed. Those in between are covered by lastRow, which
        // would be off if one of them had been split.
        std::vector<RowWant> rows;
        uint32_t lastRow;
    };
    // The nine source rows start at row 4. With "、" the numbers 1, 3, 5 and 8 turn into 3, 2, 2
    // and 2 rows, which adds 5 and ends at row 17. The colours alternate by split group, not by
    // row: 1 is ffff33, 3 is 0099ff, 5 is ffff33 again, and the unsplit rows between do not
    // advance them. An empty piece gives an empty cell, and a piece starting with "=" becomes a
    // formula, whereas the unsplit "=1+2、文本" stays text.
    const Case cases[] = {
        {"the offered separator",
         std::nullopt,
         {{4, Kind::Text, "张三", "1", "ffff33"},
          {5, Kind::Text, "李四", "1", "ffff33"},
          {6, Kind::Text, "王五", "1", "ffff33"},
          {7, Kind::Text, "赵六", "2", "other"},
          {8, Kind::Text, "钱七", "3", "0099ff"},
          {9, Kind::Text, "孙八", "3", "0099ff"},
          {10, Kind::Empty, "None", "4", ""},
          {11, Kind::Empty, "None", "5", "ffff33"},
          {12, Kind::Text, "周九", "5", "ffff33"},
          {13, Kind::Number, "12.5", "6", ""},
          {14, Kind::Text, "吴十\n郑一", "7", ""},
          {15, Kind::Formula, "=1+2", "8", "0099ff"},
          {16, Kind::Text, "文本", "8", "0099ff"},
          {17, Kind::Text, "甲;;乙;;丙", "9", ""}},
         17},
        {"sg for a line break",
         "sg",
         {{4, Kind::Text, "张三、李四、王五", "1", ""},
          {10, Kind::Text, "吴十", "7", "ffff33"},
          {11, Kind::Text, "郑一", "7", "ffff33"},
          {12, Kind::Text, "=1+2、文本", "8", ""}},
         13},
        {"a full stop splits a number's text",
         ".",
         {{9, Kind::Text, "12", "6", "ffff33"}, {10, Kind::Text, "5", "6", "ffff33"},
          {11, Kind::Text, "吴十\n郑一", "7", ""}},
         13},
        {"a separator of two characters",
         ";;",
         {{12, Kind::Text, "甲", "9", "ffff33"}, {13, Kind::Text, "乙", "9", "ffff33"},
          {14, Kind::Text, "丙", "9", "ffff33"}},
         14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workbook for each case, since the tool saves its copy into the file it was
        // given.
        const std::string path = copy("split_rows.xlsx", std::string(c.name) + ".xlsx");
        // Taken before the run, as the reference for the sheets that must not change.
        const std::string before = openpyxlReadback(path);
        openNames(path);
        // Emptied after the table is opened, so that the comparison below sees only what the run
        // itself opens.
        opened.clear();
        if (c.typed)
            h.answerInput(std::map<std::string, std::string>{{kLabel, *c.typed}});
        else
            h.answerInput(std::map<std::string, std::string>{});
        run(kButton, {});
        EXPECT_EQ(w().boxes, (Boxes{asked, warned, done}));
        ASSERT_EQ(w().inputRequests.size(), 1u);
        // The offered separator is "、" in every case, whatever is then typed.
        EXPECT_EQ(w().inputRequests[0].rows, (std::vector<InputRow>{{kLabel, "、", false}}));
        EXPECT_EQ(w().inputRequests[0].width, 20);
        ASSERT_EQ(w().notices.size(), 1u);
        // The notice put up during the work must be gone again at the end.
        EXPECT_FALSE(w().notices[0].shown);
        EXPECT_EQ(opened, (std::vector<std::pair<platform::ProgramKind, std::string>>{
                              {platform::ProgramKind::Spreadsheet, path}}));

        const BookView view = bookView(path);
        EXPECT_EQ(view.titles, (std::vector<std::string>{"名单", "其他", "空表", kCopy}));
        // The copy becomes the active sheet, and it stands last, behind the existing ones.
        EXPECT_EQ(view.active, kCopy);
        EXPECT_TRUE(view.selected.empty());
        auto book = xlsx::WorkbookEditor::open(path);
        xlsx::Worksheet& ws = book->sheet(kCopy);
        // One row too many or too few anywhere in the walk shows up here, even if the row is not
        // in the list.
        EXPECT_EQ(ws.maxRow(), c.lastRow);
        for (const RowWant& r : c.rows) {
            SCOPED_TRACE("row " + std::to_string(r.row));
            EXPECT_EQ(ws.value(r.row, 2).kind, r.kind);
            EXPECT_EQ(ws.valueText(r.row, 2), r.name);
            EXPECT_EQ(ws.valueText(r.row, 1), r.number);
            // The group colour covers all four columns of the row, while the note is looked for on
            // the split field alone.
            for (uint32_t col = 1; col <= 4; ++col) {
                // The colour of such a row is checked in the next test, where row 7 must still end
                // in C6EFCE.
                if (r.fill == "other") continue;
                EXPECT_EQ(groupFill(ws, r.row, col), r.fill) << "column " << col;
            }
            const auto note = ws.comment(r.row, 2);
            if (r.fill == "ffff33" || r.fill == "0099ff") {
                ASSERT_TRUE(note);
                EXPECT_EQ(note->text, kComment);
                EXPECT_EQ(note->author, "corvalen");
                // No column of this sheet holds a date or a time, so every cell of a split row is
                // expected to lose its number format.
                for (uint32_t col = 1; col <= 4; ++col)
                    EXPECT_EQ(ws.numberFormat(r.row, col), "General") << "column " << col;
            } else {
                EXPECT_FALSE(note);
            }
        }
        // The titles above the field row are as they were.
        EXPECT_EQ(ws.valueText(1, 1), "学生名单");
        EXPECT_EQ(ws.valueText(2, 1), "制表：教务处");
        EXPECT_EQ(ws.valueText(3, 2), "姓名");
        EXPECT_FALSE(ws.comment(3, 2));

        // The sheets the tool did not change, as openpyxl reads them.
        const std::string after = openpyxlReadback(path);
        // Compared sheet by sheet, because the workbook as a whole does change: it gains the copy.
        for (const char* t : {"名单", "其他", "空表"}) EXPECT_EQ(sheetFacts(after, t), sheetFacts(before, t)) << t;
    }
}

// The rows of a group repeat the other columns' values and styles (the
// fill and number format aside); a row's own comments stay on it alone.
TEST_F(SeparateRows, NewRowsRepeatTheRowAndOutsideReadersSeeThem) {
    const std::string path = copy("split_rows.xlsx");
    openNames(path);
    h.answerInput(std::map<std::string, std::string>{});
    run(kButton, {});
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet(kCopy);
    // Rows 4 to 6 are the three pieces of the first data row, 张三、李四、王五.
    for (uint32_t r = 4; r <= 6; ++r) {
        EXPECT_EQ(ws.valueText(r, 3), "一班") << r;
        EXPECT_EQ(ws.valueText(r, 4), "住校") << r;
        EXPECT_TRUE(ws.font(r, 3).italic) << r;
        EXPECT_EQ(ws.border(r, 1), ws.border(4, 1)) << r;
        // The height of 24 stays with the first row of the group; the rows added below it have no
        // height set.
        EXPECT_EQ(ws.rowHeight(r), r == 4 ? std::optional<double>(24) : std::nullopt) << r;
    }
    ASSERT_TRUE(ws.comment(4, 4));
    // Column D keeps the note it had in the source, on the first row only, unlike the tool's note
    // in column B, which each row of the group gets.
    EXPECT_EQ(ws.comment(4, 4)->text, "原有批注");
    EXPECT_FALSE(ws.comment(5, 4));
    EXPECT_EQ(ws.valueText(7, 2), "赵六");
    EXPECT_TRUE(ws.fill(7, 2).fgColor.rgb.ends_with("C6EFCE"));  // an unsplit row keeps its own fill
    // The merged title A1:D1 lies above the data, so inserting rows below must neither move nor
    // stretch it.
    EXPECT_EQ(ws.mergedRanges(), (std::vector<xlsx::Range>{{1, 1, 1, 4}}));
    EXPECT_EQ(ws.columnWidth(2), 20);

    const std::string op = openpyxlReadback(path);
    const std::string sheet = std::string("cell ") + kCopy + "!";
    // openpyxl hands a formula back as its text, hence str '=1+2' for B15. The number in A5 must
    // still be an int and not text.
    for (const std::string& want :
         {sheet + "B4 str '张三'", sheet + "B6 str '王五'", sheet + "D6 str '住校'",
          sheet + "A5 int 1", sheet + "B15 str '=1+2'", sheet + "B16 str '文本'",
          std::string("comment ") + kCopy + "!B5 '" + kComment + "' corvalen",
          std::string("merged ") + kCopy + " A1:D1"})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    // These colours carry the alpha byte in front: FF followed by FFFF33, and FF followed by
    // 0099FF.
    EXPECT_THAT(op, HasSubstr("fill=solid/FFFFFF33"));
    EXPECT_THAT(op, HasSubstr("fill=solid/FF0099FF"));
    const std::string csv = libreOfficeCsv(path);
    // LibreOffice calculates the formula, so the piece "=1+2" arrives as 3 in "8,3,五班,". The empty
    // piece of number 5 leaves nothing between its commas.
    for (const char* want : {"1,张三,一班,住校", "1,李四,一班,住校", "1,王五,一班,住校", "3,孙八,二班,走读",
                             "5,,三班,", "5,周九,三班,", "8,3,五班,", "8,文本,五班,"})
        EXPECT_THAT(csv, HasSubstr(want)) << want;
}

// The split rows of a group take "General", but a date or a time keeps its
// format, so that the repeated dates still read as dates (read back by
// openpyxl); rows that are not split keep every format.
TEST_F(SeparateRows, DatesAndTimesKeepTheirFormatsAndTheOtherCellsTakeGeneral) {
    const std::string path = copy("dates_rows.xlsx");
    openTable1(path, 0, 1);
    h.clickListLine("Listbox_display1", 0);
    h.answerInput(std::map<std::string, std::string>{});
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{asked, warned, done}));
    const std::string op = openpyxlReadback(path);
    const std::string t = "拆行后的-日期!";
    // The form in which openpyxlReadback gives a date: the type name, then the Python value.
    const std::string day1 = "datetime datetime.datetime(2000, 1, 1, 0, 0)";
    const std::string day3 = "datetime datetime.datetime(2002, 3, 4, 0, 0)";
    struct Want {
        const char* ref;
        std::string value, format;
    };
    // Each pair of rows shows the rule at work: B2 and B3 keep yyyy-mm-dd and C2 and C3 keep h:mm,
    // while the number in D2 and D3 falls to General. D4 keeps 0.00 because 王五 is a single name
    // and its row is not split.
    const Want wants[] = {
        // 张三、李四: rows 2 and 3.
        {"A2", "str '张三'", "General"}, {"A3", "str '李四'", "General"},
        {"B2", day1, "yyyy-mm-dd"}, {"B3", day1, "yyyy-mm-dd"},
        {"C2", "time datetime.time(8, 30)", "h:mm"}, {"C3", "time datetime.time(8, 30)", "h:mm"},
        {"D2", "float 12.5", "General"}, {"D3", "float 12.5", "General"},
        {"E3", "str '一班'", "General"},
        // 王五, not split: row 4 as it was.
        {"B4", "datetime datetime.datetime(2001, 2, 3, 0, 0)", "yyyy-mm-dd"}, {"D4", "int 3", "0.00"},
        // 赵六、钱七: rows 5 and 6, a date in its own Chinese format.
        {"B5", day3, "yyyy\"年\"m\"月\"d\"日\""}, {"B6", day3, "yyyy\"年\"m\"月\"d\"日\""},
        {"C6", "time datetime.time(7, 45)", "h:mm"}, {"D6", "float 8.25", "General"},
    };
    for (const Want& want : wants) {
        SCOPED_TRACE(want.ref);
        EXPECT_EQ(valueIn(op, t + want.ref), want.value);
        EXPECT_EQ(numberFormatIn(op, t + want.ref), want.format);
    }
    // The source sheet is as it was.
    EXPECT_EQ(numberFormatIn(op, "日期!B2"), "yyyy-mm-dd");
    // D2 of the source still has 0.00 although D2 of the copy became General, so the formats were
    // changed in the copy alone.
    EXPECT_EQ(numberFormatIn(op, "日期!D2"), "0.00");
}

TEST_F(SeparateRows, ASheetOfOnlyItsHeaderIsCopiedAndSaved) {
    const std::string path = copy("split_rows.xlsx");
    // Sheet 2 is 空表, with its fields in row 1 and nothing below.
    openTable1(path, 2, 1);
    h.clickListLine("Listbox_display1", 1);
    h.answerInput(std::map<std::string, std::string>{});
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{asked, warned, done}));
    // The walk's text gives way to the end of the task.
    EXPECT_EQ(statusBeforeLast(), "正在拆行......当前|总行数 0|0");
    EXPECT_EQ(status(), "已完成");
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet("拆行后的-空表");
    // Only the header row is there: an empty table must not gain a row.
    EXPECT_EQ(ws.maxRow(), 1u);
    EXPECT_EQ(ws.valueText(1, 2), "姓名");
    EXPECT_EQ(book->activeSheet().title(), "拆行后的-空表");
}

TEST_F(SeparateRows, RowsThatWouldLeaveTheGridAreRefusedAndTheFileKept) {
    const std::string path = copy("split_rows_bottom.xlsx");
    const std::string bytes = readBytes(path);
    openTable1(path, 0, 1);
    // The refusal follows the warning and stands in place of the completion box, so the limit is
    // met during the work and before anything is saved.
    h.clickListLine("Listbox_display1", 1);
    h.answerInput(std::map<std::string, std::string>{});
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{asked, warned, {"error", "错误", "拆行后工作表将超过Excel的最大行数1048576行，程序将中止！"}}));
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_TRUE(opened.empty());
}

TEST_F(SeparateRows, TheCopyTakesAFreeTitleWhenTheToolRunsAgain) {
    const std::string path = copy("split_rows.xlsx");
    // The second run starts from 名单 again, with the first copy already in the workbook, so the
    // title must be made unique with "(2)".
    for (int i = 0; i < 2; ++i) {
        openNames(path);
        h.answerInput(std::map<std::string, std::string>{});
        run(kButton, {});
    }
    EXPECT_EQ(bookView(path).titles,
              (std::vector<std::string>{"名单", "其他", "空表", kCopy, std::string(kCopy) + "(2)"}));
}

// Every way out before the save: the file stays byte for byte as it was.
TEST_F(SeparateRows, EveryWayOutBeforeTheSaveLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        // An absent value means that the dialog is cancelled, and an empty map that the offered
        // separator is kept. In the first test's cases an absent value has the second meaning.
        std::optional<std::map<std::string, std::string>> typed;
        const char* abortAt;
        Boxes boxes;
        // Notices put up during the run: none when the tool ends at the dialog, one when it got as
        // far as walking the rows.
        int notices;
    };
    // An emptied separator ends the tool quietly, with no box after the dialog; only a real cancel
    // is answered with a message.
    const Case cases[] = {
        {"the separator dialog cancelled", std::nullopt, nullptr,
         {asked, {"info", "提示", "用户已取消操作！"}}, 0},
        {"the separator emptied", std::map<std::string, std::string>{{kLabel, ""}}, nullptr, {asked}, 0},
        {"aborted while walking the rows", std::map<std::string, std::string>{}, "正在拆行",
         {asked, warned, aborted}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("split_rows.xlsx", std::string(c.name) + ".xlsx");
        const std::string bytes = readBytes(path);
        // Equal bytes alone would also fit a file saved again with the same content; the unchanged
        // write time rules that out.
        const auto stamp = fs::last_write_time(path);
        openNames(path);
        w().notices.clear();
        if (c.abortAt) abortAtStatus(c.abortAt);
        h.answerInput(c.typed);
        run(kButton, {});
        // The hook outlives the run, so it is removed before the next case, which may not want an
        // abort.
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, c.boxes);
        if (c.abortAt) {
            EXPECT_EQ(status(), "已中止！");
        }
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        ASSERT_EQ(w().notices.size(), static_cast<size_t>(c.notices));
        if (c.notices) {
            EXPECT_FALSE(w().notices[0].shown);
        }
        EXPECT_TRUE(opened.empty());
    }
    // Aborted before the walk, right after the workbook was opened.
    const std::string path = copy("split_rows.xlsx", "aborted after loading.xlsx");
    const std::string bytes = readBytes(path);
    openNames(path);
    // The signal drops while the warning is on screen, so the tool has to notice it before its
    // first step through the rows.
    atBox(warned.text, [&] { app->running_signal = false; });
    h.answerInput(std::map<std::string, std::string>{});
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{asked, warned, aborted}));
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(SeparateRows, NoFieldOrAnUnreadableWorkbookEndsWithTheMessage) {
    const std::string path = copy("split_rows.xlsx");
    openTable1(path, 0, 3);
    // No list line was clicked. The error is the only box, so the field is checked before the
    // separator is asked for.
    run(kButton, {});
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请从列表框中选择一个字段"}}));

    openNames(path);
    // The file is ruined only once the warning is up. The separator dialog therefore still works,
    // and the failure comes from the load that follows it.
    atBox(warned.text, [&] { std::ofstream(path, std::ios::trunc) << "spoiled"; });
    h.answerInput(std::map<std::string, std::string>{});
    run(kButton, {});
    EXPECT_EQ(w().boxes,
              (Boxes{asked, warned, {"info", "出错了", unreadableText(path, kPlainTextCause)}}));
    ASSERT_EQ(w().notices.size(), 1u);
    // A failed load must take the notice down as well.
    EXPECT_FALSE(w().notices[0].shown);
    EXPECT_EQ(readBytes(path), "spoiled");
}

TEST_F(SeparateRows, ACancelledSaveEndsWithoutTheCompletionMessage) {
    const std::string path = copy("split_rows.xlsx");
    openNames(path);
    // The file's place is taken by a folder while the rows are walked.
    w().onCaption = [&](const std::string& widget) {
        // The walk's status shows that the workbook has been read by now, so only the save can
        // fail. Captions change repeatedly, and the folder check keeps the swap from being done
        // twice.
        if (widget == "statusbar_bottom3" && status().rfind("正在拆行", 0) == 0 && !fs::is_directory(path)) {
            fs::remove(path);
            fs::create_directory(path);
        }
    };
    h.answerInput(std::map<std::string, std::string>{});
    // The one queued answer goes to the question raised by the failed save.
    run(kButton, {"cancel"});
    w().onCaption = nullptr;
    // Separator dialog, warning and save question: a fourth box would be the completion message,
    // which must not follow a cancelled save.
    ASSERT_EQ(w().boxes.size(), 3u);
    EXPECT_EQ(w().boxes[2].type, "yesnocancel");
    EXPECT_EQ(w().boxes[2].title, "出错了");
    EXPECT_TRUE(opened.empty());
    // Uses back because the check concerns the last notice, however many the run put up.
    EXPECT_FALSE(w().notices.back().shown);
}

}  // namespace
}  // namespace tv::test
