// 数据简化汇总 on a workbook written by openpyxl: the drop-downs shown first,
// the checks, the summary sheet (sorted by code point, joined, counted,
// coloured) read back by openpyxl and LibreOffice, titles, and the ways out.
#include <gtest/gtest.h>

#include <filesystem>

#include "tool_support.h"
#include "tools/tool_frame.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

// The first box of a run that passes its checks is kWarning. It is followed by done() on success
// or by aborted when the user stops the task.
const char* const kButton = "Button_tool5";
const ShownBox kWarning{"info", "提醒", "此操作一般耗时较长，请耐心等待，且不要关闭程序！"};
const ShownBox aborted{"info", "提示", "已中止！"};

// The count is the number of data rows on the summary sheet, one per pair of field values. The
// first case below reports 5, although its first field has only four different values.
ShownBox done(int rows) {
    return {"info", "提示",
            "简化汇总完成！第一排序字段共有：" + std::to_string(rows) +
                "行。\n行高、列宽未设置，请自行调整以达最效打印效果！"};
}

// The rows of a sheet as our editor reads them, value texts joined with "|".
Lines rowsOf(const std::string& path, const std::string& title) {
    // Reopening the file from disk means the comparison sees what was saved. Walking to maxColumn
    // makes a surplus column show up as an extra "|" part.
    auto book = xlsx::WorkbookEditor::open(path);
    xlsx::Worksheet& ws = book->sheet(title);
    Lines out;
    for (uint32_t r = 1; r <= ws.maxRow(); ++r) {
        std::string line;
        for (uint32_t c = 1; c <= ws.maxColumn(); ++c) line += (c > 1 ? "|" : "") + ws.valueText(r, c);
        out.push_back(line);
    }
    return out;
}

class Summary : public ToolTest {
  protected:
    // Table 1 on 学生 (field row 1), the drop-downs shown, the summary fields
    // and the selected fields chosen.
    void choose(const std::string& path, int sheet, int first, int second,
                const std::vector<int>& selected) {
        openTable1(path, sheet);
        // The button only shows the drop-downs while they are hidden, so they must be placed here
        // for the next press to run the task.
        if (!w().placement("Combobox1_1")) app->hideorDisplayCombobox1(true);
        w().setComboCurrent("Combobox1_1", first);
        // Entry 0 of the second drop-down is the "no second field" default, so its indexes are one
        // higher than those of the first: 0 and 2 mean fields 0 and 1, here 系部 and 班级.
        w().setComboCurrent("Combobox1_2", second);
        w().setListLines("Listbox_display1", w().listLines("Listbox_display1"));
        w().selectListLines("Listbox_display1", selected);
    }
};

TEST_F(Summary, OneRowPerPairWithTheSelectedFieldsJoinedAndCounted) {
    struct Case {
        const char* name;
        int sheet, first, second;
        std::vector<int> selected;
        const char* title;
        Lines rows;
        int reported;
    };
    // Rows sort as text by code point: "10" comes before "9" because '1' is below '9'. Repeated
    // values are kept when joined, as in "1班、1班", and 数量 counts the records of a pair. In the
    // first case the counts 2+1+1+2+1 give the 7 records of the sheet.
    const Case cases[] = {
        {"系部 and 班级, 姓名 joined; 10 before 9, 机械 before 计算机, an empty name None",
         0, 0, 2, {2}, "简化汇总后的-学生",
         {"系部|班级|姓名|数量", "10|1班|赵六、孙八|2", "9|1班|None|1", "机械|1班|钱七|1",
          "计算机|1班|张三、王五|2", "计算机|2班|李四|1"},
         5},
        {"a summary field joined too, a number, a date and an empty header", 0, 0, 2, {1, 3, 4},
         "简化汇总后的-学生",
         {"系部|班级|班级|学号|None|数量", "10|1班|1班、1班|2021004、2021007|c、f|2",
          "9|1班|1班|2021005|d|1", "机械|1班|1班|2020-09-07 00:00:00|e|1",
          "计算机|1班|1班、1班|2021001、2021003|a、b|2", "计算机|2班|2班|2021002|None|1"},
         5},
        {"a data row with the field row's texts joins the header row", 2, 0, 2, {2},
         "简化汇总后的-表头", {"系部|班级|姓名、甲|数量", "院系|一班|乙|1"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = copy("summary.xlsx", std::string(c.name).substr(0, 20) + ".xlsx");
        const std::string before = openpyxlReadback(path);
        choose(path, c.sheet, c.first, c.second, c.selected);
        opened.clear();
        Lines statuses;
        // Collects each text of the status bar in order, since a caption read after the run would
        // give only the last one.
        w().onCaption = [&](const std::string& widget) {
            if (widget == "statusbar_bottom3") statuses.push_back(w().caption(widget));
        };
        run(kButton, {});
        // The callback holds a reference to statuses, which ends with this pass of the loop, so it
        // must be removed first.
        w().onCaption = nullptr;
        EXPECT_EQ(w().boxes, (Boxes{kWarning, done(c.reported)}));
        EXPECT_EQ(rowsOf(path, c.title), c.rows);
        const BookView view = bookView(path);
        EXPECT_EQ(view.titles.back(), c.title);
        EXPECT_EQ(view.active, c.title);
        EXPECT_TRUE(view.selected.empty());
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], std::make_pair(platform::ProgramKind::Spreadsheet, path));
        // The source and the other sheets as they were.
        const std::string after = openpyxlReadback(path);
        // The summary is added to the same workbook, so the sheets that were there before are
        // compared with the facts read before the run.
        for (const char* t : {"学生", "其他", "表头"}) EXPECT_EQ(sheetFacts(after, t), sheetFacts(before, t)) << t;
        // Progress: connecting, the chosen fields, then one text per record.
        ASSERT_GE(statuses.size(), 3u);
        EXPECT_EQ(statuses[0], "连接工作表...");
        // rfind from position 0 can match only at the start, which makes this a prefix test. The
        // list opens with 序号, ahead of the sheet's own fields.
        EXPECT_EQ(statuses[1].rfind("已选字段：['序号', '系部', '班级'", 0), 0u) << statuses[1];
        // The counter starts at 0 and the total is the number of data records: 2 on 表头, 7 on 学生.
        EXPECT_EQ(statuses[2], "当前|所有: 0|" + std::to_string(c.sheet == 2 ? 2 : 7));
        // The last working text gives way to the end of the task.
        EXPECT_EQ(statuses.back(), "已完成");
    }
}

TEST_F(Summary, OutsideReadersSeeTextsCountsFillsAndWidths) {
    const std::string path = copy("summary.xlsx");
    choose(path, 0, 0, 2, {2});
    run(kButton, {});
    const std::string t = "简化汇总后的-学生";
    const std::string op = openpyxlReadback(path);
    // Summary values are written as text, even "10" and the "None" of an empty name, while the
    // count stays an integer. The blank after "style ...!A1" keeps A1 from matching A10.
    for (const std::string& want :
         {"cell " + t + "!A2 str '10'", "cell " + t + "!C2 str '赵六、孙八'", "cell " + t + "!D2 int 2",
          "cell " + t + "!D1 str '数量'", "cell " + t + "!C3 str 'None'", "width " + t + " A 20",
          "width " + t + " C 20", "style " + t + "!A1 ", "style " + t + "!D1 "})
        EXPECT_THAT(op, HasSubstr(want)) << want;
    // Only the field columns get a width; the count column D keeps the default.
    EXPECT_THAT(op, testing::Not(HasSubstr("width " + t + " D")));
    for (const char* cell : {"A1", "B1", "C1", "D1"}) {
        const size_t at = op.find("style " + t + "!" + cell + " ");
        // Must stop the test here: substr would throw if the style line were not found.
        ASSERT_NE(at, std::string::npos) << cell;
        const std::string line = op.substr(at, op.find('\n', at) - at);
        EXPECT_THAT(line, HasSubstr("fill=solid/")) << cell;
        EXPECT_THAT(line, HasSubstr("6699CC")) << cell;
    }
    EXPECT_THAT(libreOfficeCsv(path),
                HasSubstr("系部,班级,姓名,数量\n10,1班,赵六、孙八,2\n9,1班,None,1\n机械,1班,钱七,1\n"
                          "计算机,1班,张三、王五,2\n计算机,2班,李四,1\n"));
}

TEST_F(Summary, TheFirstPressOnlyShowsTheDropDowns) {
    const std::string path = copy("summary.xlsx");
    const std::string bytes = readBytes(path);
    openTable1(path);
    w().selectListLines("Listbox_display1", {2});
    ASSERT_FALSE(w().placement("Combobox1_1"));
    run(kButton, {});
    EXPECT_TRUE(w().boxes.empty());
    EXPECT_TRUE(w().placement("Combobox1_1"));
    EXPECT_TRUE(w().placement("Combobox1_2"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole workbook as bytes.
    EXPECT_TRUE(readBytes(path) == bytes) << "the file changed";
    // The second press runs; with no second field chosen it says so.
    run(kButton, {});
    // The drop-downs are now in place, so this press reaches the checks. The refusal comes before
    // the warning, which is why it is the only box.
    EXPECT_EQ(w().boxes, (Boxes{{"error", "Error", "请从下拉列表中选择第一、第二排序字段！"}}));
    EXPECT_TRUE(readBytes(path) == bytes) << "the file changed";
}

TEST_F(Summary, RefusalsAndWaysOutLeaveTheFileAsItWas) {
    struct Case {
        WayOut way;
        int first, second;
        std::vector<int> selected;
    };
    // The two refusals show no kWarning because the checks run ahead of it. The two aborts happen
    // at different status texts, one before the fields are listed and one during the walk, and
    // both must leave the file unwritten.
    const Case cases[] = {
        {{"no field selected", {}, nullptr, {{"error", "Error", "请从列表框中选择至少一个字段"}}},
         0, 2, {}},
        {{"second field left at its default", {}, nullptr,
          {{"error", "Error", "请从下拉列表中选择第一、第二排序字段！"}}},
         0, 0, {2}},
        {{"aborted after loading", {}, "连接工作表", {kWarning, aborted}}, 0, 2, {2}},
        {{"aborted while walking the records", {}, "当前|所有", {kWarning, aborted}}, 0, 2, {2}},
    };
    for (const Case& c : cases)
        expectWayOut(c.way, "summary.xlsx", kButton,
                     [&](const std::string& path) { choose(path, 0, c.first, c.second, c.selected); });
}

TEST_F(Summary, ASecondRunAddsANumberedSheet) {
    const std::string path = copy("summary.xlsx");
    choose(path, 0, 0, 2, {2});
    run(kButton, {});
    choose(path, 0, 0, 2, {2});
    run(kButton, {});
    const BookView view = bookView(path);
    // Compares just the last two titles, as new sheets are appended behind the existing ones.
    EXPECT_EQ(Lines(view.titles.end() - 2, view.titles.end()),
              (Lines{"简化汇总后的-学生", "简化汇总后的-学生(2)"}));
    EXPECT_EQ(view.active, "简化汇总后的-学生(2)");
}

TEST_F(Summary, ASaveThatIsCancelledEndsWithoutTheReportOrOpening) {
    const std::string path = copy("summary.xlsx");
    choose(path, 0, 0, 2, {2});
    // Once the sheet is read, the file's place is taken by a folder.
    w().onCaption = [&](const std::string& widget) {
        // This text appears after the sheet has been read and before the save, so swapping the
        // file here disturbs only the save: a workbook cannot be written over a folder.
        if (widget == "statusbar_bottom3" && w().caption(widget).rfind("已选字段", 0) == 0) {
            fs::remove(path);
            fs::create_directory(path);
        }
    };
    run(kButton, {"cancel"});
    w().onCaption = nullptr;
    // The two boxes are the warning and the save error that "cancel" answers; a completion report
    // would make a third.
    ASSERT_EQ(w().boxes.size(), 2u);
    EXPECT_EQ(w().boxes[1].title, "出错了");
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace tv::test
