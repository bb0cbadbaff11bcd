// The tool frame: the precondition check with every message, the titles of
// added sheets, and what every tool's run shares (refusals, the sheet
// position, an unreadable file, a failed save).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/libreoffice.h"
#include "tool_support.h"
#include "tools/tool_frame.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
namespace xlsx = formats::xlsx;

// Drives the check that comes before a tool's work, with the .xls conversion inside it, and the
// naming of added sheets. Each check runs as a worker task on the in-memory window, and the boxes,
// console lines and widget texts it left are compared once the worker is idle. A test therefore
// sets the clock, the selected lines and the scripted answers before it calls check(). The title
// test needs no window: it uses the title functions and an open workbook.
class FrameTest : public ToolTest {
  protected:
    // The task writes to a local through a reference, so idle() has to come before the return. A
    // check that refuses leaves out empty.
    std::optional<std::string> check(int maxChoose, int ifConvertformat) {
        std::optional<std::string> out;
        app->thread_it([&] { out = app->checkReady(maxChoose, ifConvertformat); });
        idle();
        return out;
    }
};

TEST_F(FrameTest, CheckReadyRefusesWithItsMessagesOrGivesThePath) {
    const std::string path = copy("merged.xlsx");
    openTable1(path, 0, 2);  // six fields
    const std::vector<int> none, one{0}, two{0, 3}, five{0, 1, 2, 3, 4}, six{0, 1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        double sinceOpen;
        std::vector<int> selected;
        int maxChoose, ifConvertformat;
        std::optional<ShownBox> box;  // the refusal; none and no console line: passes
        bool guard = false;           // refused by the repeat guard
    };
    // A maxChoose of 1, 2 or 5 wants at least one field and at most that many, while 21 and -3
    // count as 0, which sets no limit. The time since the open is rounded to one decimal before it
    // is judged: 0.54 becomes 0.5 and is refused, 0.56 becomes 0.6 and passes.
    const Case cases[] = {
        {"0.5 s after an open", 0.5, none, 0, 0, std::nullopt, true},
        {"0.54 s rounds to 0.5", 0.54, none, 0, 0, std::nullopt, true},
        {"0.56 s rounds to 0.6", 0.56, none, 0, 0, std::nullopt},
        {"one field wanted, none selected", 2, none, 1, 1,
         ShownBox{"error", "Error", "请从列表框中选择一个字段"}},
        {"up to two, none selected", 2, none, 2, 1,
         ShownBox{"error", "Error", "请从列表框中选择至少一个字段"}},
        {"one wanted, two selected", 2, two, 1, 1,
         ShownBox{"error", "Error", "请从列表框中选择最多1个字段"}},
        {"up to five, six selected", 2, six, 5, 1,
         ShownBox{"error", "Error", "请从列表框中选择最多5个字段"}},
        {"up to five, five selected", 2, five, 5, 1, std::nullopt},
        {"one wanted, one selected", 2, one, 1, 0, std::nullopt},
        {"any number, none", 2, none, 0, 0, std::nullopt},
        {"21 counts as 0: six pass", 2, six, 21, 0, std::nullopt},
        {"-3 counts as 0: none pass", 2, none, -3, 0, std::nullopt},
        {"20 is a limit", 2, six, 20, 0, std::nullopt},
        {"conversion 7 counts as 0", 2, none, 0, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w().boxes.clear();
        console.clear();
        // Counted from lastOpentime, not added up, so a row does not depend on the time used by
        // the rows before it.
        clock = app->lastOpentime + c.sinceOpen;
        w().setListLines("Listbox_display1", w().listLines("Listbox_display1"));  // none selected
        w().selectListLines("Listbox_display1", c.selected);
        const std::optional<std::string> result = check(c.maxChoose, c.ifConvertformat);
        const bool passes = !c.box && !c.guard;
        EXPECT_EQ(result, passes ? std::optional<std::string>(path) : std::nullopt);
        EXPECT_EQ(w().boxes, c.box ? Boxes{*c.box} : Boxes{});
        // The repeat guard refuses without a box, so this console line is the only sign of why no
        // path came back.
        EXPECT_EQ(std::count(console.begin(), console.end(), "Button clicked"), c.guard ? 1 : 0);
        if (passes) {
            EXPECT_EQ(w().editText("Editbox_fileurl1"), path);
        }
    }
}

TEST_F(FrameTest, WithoutTable1EveryToolIsRefused) {
    // Past the repeat guard, which would refuse without showing a box.
    clock += 1;
    EXPECT_FALSE(check(0, 1));
    EXPECT_EQ(w().boxes, (Boxes{{"error", "错误", "请打开表1！"}}));
}

// The stages share one file and their order matters: declining must leave no merged.xlsx behind,
// so the accepted conversion starts without a workbook of that name.
TEST_F(FrameTest, ALegacyTable1IsConvertedOnlyWhenTheToolAsksForIt) {
    const std::string xls = copy("merged.xls");
    openTable1(xls);
    // Without conversion the .xls path itself.
    EXPECT_EQ(check(0, 0), std::optional<std::string>(xls));
    EXPECT_TRUE(w().boxes.empty());
    // Declined.
    h.answer("no");
    EXPECT_FALSE(check(0, 1));
    EXPECT_EQ(w().boxes, (Boxes{{"yesno", "请选择", kConvertQuestion},
                                {"error", "出错了", xls + " 文件读取出错，程序将中止！"}}));
    EXPECT_EQ(status(), "文件读取出错，程序将中止！");
    EXPECT_EQ(app->source_Filename1, xls);
    EXPECT_FALSE(fs::exists(xls + "x"));
    // Only the accepted conversion needs LibreOffice, so the skip stands here and the stages above
    // are checked without it.
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    // Accepted: the path box and table 1's path name the new workbook.
    w().boxes.clear();
    h.answer("yes");
    EXPECT_EQ(check(0, 1), std::optional<std::string>(xls + "x"));
    EXPECT_EQ(w().boxes, (Boxes{{"yesno", "请选择", kConvertQuestion},
                                {"info", "提示", "xls转换为xlsx格式完成！"}}));
    EXPECT_EQ(w().editText("Editbox_fileurl1"), xls + "x");
    EXPECT_EQ(app->source_Filename1, xls + "x");
    EXPECT_TRUE(fs::is_regular_file(xls + "x"));
}

TEST(ToolTitles, BackupAndResultTitlesAreCutAndMadeFree) {
    const std::string t23 = "一二三四五六七八九十一二三四五六七八九十一二三";  // 23 characters
    // A backup title may have 30 characters and a longer one is cut to 27 plus "..."; a result
    // title may have 31 and is cut to 28 plus "...". The 7-character prefix with t23 gives 30 and
    // stays, one character more is cut. The 9-character prefix leaves room for 18 letters, A to R.
    struct Case {
        const char* name;
        std::string got, want;
    } cases[] = {
        {"short title kept whole", backupTitle("插入空行后的-", "学生名单2021级"),
         "插入空行后的-学生名单2021级"},
        {"30 characters kept whole", backupTitle("插入空行后的-", t23), "插入空行后的-" + t23},
        {"31 characters cut to 27 and ...", backupTitle("插入空行后的-", t23 + "四"),
         firstChars("插入空行后的-" + t23, 27) + "..."},
        {"22-character sheet with the 9-character prefix",
         backupTitle("拆合并单元格后的-", "ABCDEFGHIJKLMNOPQRSTUV"),
         "拆合并单元格后的-ABCDEFGHIJKLMNOPQR..."},
        {"result title of 31 kept whole", resultTitle("拆行后的-", t23 + "四五六"),
         "拆行后的-" + t23 + "四五六"},
        {"result title of 32 cut to 28 and ...", resultTitle("拆行后的-", t23 + "四五六七"),
         firstChars("拆行后的-" + t23 + "四五六七", 28) + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
        EXPECT_LE(charCount(c.got), 31u) << c.name;
    }
    auto book = xlsx::WorkbookEditor::open(toolData("summary.xlsx"));  // 学生, 其他
    EXPECT_EQ(freeTitle(*book, "汇总"), "汇总");
    EXPECT_EQ(freeTitle(*book, "学生"), "学生(2)");
    book->createSheet("学生(2)");
    book->createSheet("ABC");
    EXPECT_EQ(freeTitle(*book, "学生"), "学生(3)");
    EXPECT_EQ(freeTitle(*book, "abc"), "abc(2)");  // case does not tell titles apart
    const std::string full = firstChars("拆行后的-" + t23 + "四五六七", 28) + "...";
    book->createSheet(full);
    // The full title already has 31 characters, so the number needs room: 25 characters, "..." and
    // "(2)" make 31 again.
    const std::string numbered = freeTitle(*book, full);
    EXPECT_EQ(numbered, firstChars(full, 25) + "...(2)");
    EXPECT_EQ(charCount(numbered), 31u);
    EXPECT_NO_THROW(book->createSheet(numbered));
}

}  // namespace
}  // namespace tv::test
