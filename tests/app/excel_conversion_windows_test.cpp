// On Windows an .xls is converted by the user's Excel. A tool that meets an
// .xls in table 1 converts it through Excel's automation, reads the workbook
// Excel saved and runs on it; a refusing Excel stops the tool with the .xls
// untouched. Excel here is the stand-in server of tests/standins, registered
// under its ProgID for each test; on the in-memory window, with real files.
#include <gmock/gmock.h>

#include <filesystem>

#include "formats/xlsx/editor/workbook_editor.h"
#include "platform/files/file_system.h"
#include "standins/excel_stand_in.h"
#include "tool_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

class ExcelConversion : public ToolTest {
  protected:
    std::string xlsCopy(const std::string& as) {
        const std::string to = platform::pathText(tempDir()) + "/" + as;
        fs::copy_file(platform::fsPath(toolData("merged.xls")), platform::fsPath(to));
        return to;
    }
    std::vector<std::wstring> standInArguments(bool refuseSave) {
        std::vector<std::wstring> args = {L"--log", (tempDir() / "excel.log").wstring(), L"--pair",
                                          fs::absolute(platform::fsPath(toolData("merged.xls"))).wstring(),
                                          fs::absolute(platform::fsPath(std::string(TV_TEST_DATA) +
                                                                        "/excel_answers/merged.xlsx"))
                                              .wstring()};
        if (refuseSave) args.push_back(L"--refuse-save");
        return args;
    }
    fs::path standIn() {
        return fs::absolute(platform::fsPath(std::string(TV_BINARY_DIR) + "/tests/excel_stand_in.exe"));
    }
};

// 拆分合并单元格 on an .xls: converted by Excel, saved beside it and read
// again into table 1; the tool then splits the merged cells of the workbook
// Excel made.
TEST_F(ExcelConversion, AToolConvertsThroughExcelAndRunsOnItsWorkbook) {
    ExcelRegistration excel(standIn(), standInArguments(false));
    if (excel.taken()) GTEST_SKIP() << "Excel is installed here";
    const std::string xls = xlsCopy("班级 名单 [1].xls");
    const std::string bytes = readBytes(xls);
    openTable1(xls);
    run("Button_tool8_row0", {"yes", "yes", "no", "yes", "no"});
    ASSERT_GE(w().boxes.size(), 3u);
    EXPECT_EQ(w().boxes[1], (ShownBox{"yesno", "请选择", kConvertQuestion}));
    EXPECT_EQ(w().boxes[2], (ShownBox{"info", "提示", "xls转换为xlsx格式完成！"}));
    const std::string converted = xls + "x";
    EXPECT_EQ(app->source_Filename1, converted);
    EXPECT_EQ(w().editText("Editbox_fileurl1"), converted);
    EXPECT_EQ(readBytes(xls), bytes);
    auto book = formats::xlsx::WorkbookEditor::open(converted);
    EXPECT_EQ(book->sheet(0).title(), "名单");
    EXPECT_TRUE(book->sheet(0).mergedRanges().empty());
    EXPECT_EQ(w().caption("statusbar_bottom3").rfind("已打开文件1", 0), 0u) << w().caption("statusbar_bottom3");
}

TEST_F(ExcelConversion, AnExcelThatCannotSaveStopsTheToolAndLeavesTheXls) {
    ExcelRegistration excel(standIn(), standInArguments(true));
    if (excel.taken()) GTEST_SKIP() << "Excel is installed here";
    const std::string xls = xlsCopy("名单.xls");
    const std::string bytes = readBytes(xls);
    openTable1(xls);
    run("Button_tool8", {"yes"});
    // Excel's own words say why, as Excel gave them.
    EXPECT_EQ(w().boxes, (std::vector<ShownBox>{{"yesno", "请选择", kConvertQuestion},
                                                {"error", "错误",
                                                 xls + " 文件读取出错，程序将中止！\n原因：Excel 另存失败："
                                                       "0x80020009（Microsoft Excel cannot access the file.）"}}));
    EXPECT_EQ(w().caption("statusbar_bottom3"), "文件读取出错，程序将中止！");
    EXPECT_EQ(app->source_Filename1, xls);
    EXPECT_EQ(readBytes(xls), bytes);
    EXPECT_FALSE(fs::exists(platform::fsPath(xls + "x")));
}

}  // namespace
}  // namespace tv::test
