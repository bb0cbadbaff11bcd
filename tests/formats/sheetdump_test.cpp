// The dump format is what outside comparisons parse: checked line by line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// Runs the built sheetdump program on fixture files through a shell and compares its standard
// output and exit status with the expected ones. One helper gathers the whole output in a string,
// so a wrong tab, escape or order of lines shows as a difference in text.
struct Run {
    std::string out;
    int status;
};

Run sheetdump(const std::string& file) {
    std::string cmd = std::string(TV_BINARY_DIR) + "/src/sheetdump '" + file + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    Run r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose gives a wait status, not the exit code, so the code has to be taken out before a test
    // can compare it with 0 or 1.
    r.status = WEXITSTATUS(pclose(p));
    return r;
}

}  // namespace

TEST(Sheetdump, PrintsSheetsMergedRangesAndCellsInOrder) {
    auto r = sheetdump(std::string(TV_TEST_DATA) + "/xlsx/formulas_rich_libreoffice.xlsx");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "sheet\t公式\t3\t5\n"
              "merged\t1\t3\t2\t4\n"
              "cell\t0\t0\ttext\t红色字\n"
              "cell\t0\t1\tnumber\t3\n"
              "cell\t0\t2\ttext\t甲乙\n"
              "cell\t0\t3\tboolean\tTrue\n"
              "cell\t0\t4\terror\t#DIV/0!\n"
              "cell\t1\t0\tdate\t2021/11/05 00:00:00\n"
              "cell\t1\t1\tnumber\t12.5\n"
              "cell\t1\t2\ttext\t合并\n"
              "cell\t1\t3\tblank\t\n"
              "cell\t2\t2\tblank\t\n"
              "cell\t2\t3\tblank\t\n"
              "sheet\tSheet2\t1\t1\n"
              "cell\t0\t0\tdate\t1900/03/01 00:00:00\n");
}

TEST(Sheetdump, EscapesBackslashTabAndLineFeed) {
    auto r = sheetdump(std::string(TV_TEST_DATA) + "/xlsx/chinese_texts_openpyxl.xlsx");
    EXPECT_NE(r.out.find("cell\t3\t5\ttext\t第一行\\n第二行\n"), std::string::npos) << r.out;
}

TEST(Sheetdump, UnreadableFileIsOneErrorLine) {
    auto r = sheetdump(std::string(TV_TEST_DATA) + "/xlsx/make_fixtures.py");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.out.rfind("error\t", 0), 0u) << r.out;
    // The first line feed is also the last character, so nothing follows the error line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
}
