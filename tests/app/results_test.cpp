// Saving with retry, conversion of .xls through LibreOffice, and the manual.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "memory_app.h"
#include "platform/libreoffice.h"
#include "platform/opener.h"
#include "sources/conversion.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;
using Boxes = std::vector<ShownBox>;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string instead of an error, because the stream iterator then starts at its end.
std::string readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The question after a failed save, ending with the cause the save met (here
// a folder standing where the file belongs).
std::string saveQuestion(const std::string& path) {
    // The path stands in the first guess, while the last line is fixed to the cause "target is a
    // folder". A test whose save fails for another reason can therefore compare just the part
    // before "\n本次".
    return "文件保存失败！以下是可能的原因及解决办法：\n1.文件:" + path +
           " 已打开或正在使用中，请手动关闭该文件后重试。\n"
           "2.当前目录只读，请选择一个可读写的目录重新操作。\n3.文件名称非法。\n"
           "4.其它未知错误。\n重新保存or另存？（Y/N）\n本次保存失败的原因：无法保存文件：目标是一个文件夹";
}

// The edited workbook that the save loop writes: students.xlsx with one cell changed.
class SaveTest : public MemoryApp {
  protected:
    // The base class sets up first, then the workbook is loaded and changed in memory. The editor
    // counts rows and columns from 1, so (2, 2) is B2, the same cell that savedCell() reads as (1,
    // 1).
    void SetUp() override {
        MemoryApp::SetUp();
        book = formats::xlsx::WorkbookEditor::open(appData("students.xlsx"));
        book->sheet(0).setText(2, 2, "已保存");
    }
    // What our reader sees in the written file.
    std::string savedCell(const fs::path& p) {
        // The reader counts from 0, unlike the editor. The text is copied into a string of its own
        // before the workbook is released on return.
        auto wb = formats::Workbook::open(p.string());
        return std::string(wb->sheet(0).cell(1, 1).text);
    }
    // One editor serves several saves within a test: the save loop writes the same edited book in
    // case after case, so a failed or cancelled save must leave it usable for the next.
    std::unique_ptr<formats::xlsx::WorkbookEditor> book;
};

// A target that cannot be written: a folder of that name with a file in it.
void blockWith(const fs::path& p) {
    // With a file inside, the folder cannot be taken away by a plain remove either, which is why
    // the save loop test frees the path with remove_all.
    fs::create_directories(p);
    std::ofstream(p / "keep") << "x";
}

// The question keeps its four guesses and names, on its last line, what the
// save met.
TEST_F(SaveTest, TheQuestionEndsWithTheCauseTheSaveMet) {
    // The folder is not created, so the save fails for a different cause than the one
    // saveQuestion() ends with.
    const fs::path folder = tempDir() / "没有的文件夹";
    h.answer("cancel");
    std::string result;
    // The lambda fills result by reference, so idle() has to come before result and the boxes are
    // read. The answer is queued beforehand, ready for the question.
    app->thread_it([&] { result = app->generalsaveExcel(*book, (folder / "t.xlsx").string()); });
    idle();
    ASSERT_EQ(w().boxes.size(), 1u);
    const std::string text = w().boxes[0].text;
    // Both texts are cut at the same position, found in the shown one. With equal guesses and an
    // equal path the marker sits at the same place in both; a missing marker would make the
    // comparison run over the full texts and fail.
    EXPECT_EQ(text.substr(0, text.find("\n本次")),
              saveQuestion((folder / "t.xlsx").string()).substr(0, text.find("\n本次")));
    EXPECT_TRUE(text.ends_with("重新保存or另存？（Y/N）\n本次保存失败的原因：无法在文件夹“" + folder.string() +
                               "”中写入文件：文件夹不存在"))
        << text;
    EXPECT_EQ(result, "canceled");
}

// A workbook the user may not replace: the question names the missing right.
// Root may write anywhere, so as root the file is made immutable instead of
// its folder read-only; the file stays as it was.
TEST_F(SaveTest, AFileThatMayNotBeReplacedNamesTheMissingRight) {
    const fs::path folder = tempDir() / "只读";
    fs::create_directories(folder);
    const fs::path target = folder / "t.xlsx";
    fs::copy_file(appData("students.xlsx"), target);
    const std::string before = readBytes(target);
    // The destructor lifts the lock on every way out of the test, including the early return of a
    // failed ASSERT, so that the locked file does not stay behind. Until a lock is in place undo
    // is empty, and calling an empty std::function would throw, hence the test.
    struct Unlock {
        std::function<void()> undo;
        ~Unlock() {
            if (undo) undo();
        }
    } unlock;
    if (geteuid() != 0) {
        // Read and execute still let the save look into the folder and read the file; without the
        // write right no entry can be created, renamed or removed there.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        unlock.undo = [folder] { fs::permissions(folder, fs::perms::owner_all); };
    } else {
        // Reading is enough for the flag calls. An immutable file refuses to be opened for
        // writing, even by root, so the undo below opens it the same way.
        const int fd = ::open(target.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int flags = 0;
        // The present flags are read first and the immutable bit is added to them, so the file's
        // other flags survive. If reading fails, && stops before the write and set is false.
        const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        ::close(fd);
        if (!set) GTEST_SKIP() << "this file system keeps no immutable flag";
        // Registered after the flag is known to be set, so the skip above leaves nothing to undo.
        // Clearing the one bit with & ~ keeps the others.
        unlock.undo = [target] {
            const int fd = ::open(target.c_str(), O_RDONLY);
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd);
        };
    }
    h.answer("cancel");
    std::string result;
    app->thread_it([&] { result = app->generalsaveExcel(*book, target.string()); });
    idle();
    ASSERT_EQ(w().boxes.size(), 1u);
    EXPECT_TRUE(w().boxes[0].text.ends_with("没有写入权限")) << w().boxes[0].text;
    EXPECT_EQ(result, "canceled");
    // Naming the missing right is not enough: the old workbook must also still be there, not
    // truncated or partly replaced.
    EXPECT_EQ(readBytes(target), before);
}

// Each case gets a folder in which t.xlsx and c.xlsx are both blocked, queues its answers, saves
// to t.xlsx and compares the kinds of boxes in order. In the last case "no" leads to the save
// dialog, c.xlsx fails too, "yes" retries c.xlsx and fails again, and "cancel" ends with
// "canceled".
TEST_F(SaveTest, EveryBranchOfTheSaveLoop) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // "{dir}" stands for the test folder
        bool unblockAtQuestion;            // the file becomes writable while asked
        const char* resultName;            // "canceled" or a file name in the folder
        std::vector<std::string> boxTypes;
    };
    // The extension decides between two save-as cases: "b" gets .xlsx added and is written as
    // b.xlsx, while "b.XLSX" is not accepted and ends like an empty answer, with the info box and
    // "canceled".
    const Case cases[] = {
        {"retry after the file became writable", {"yes"}, true, "t.xlsx", {"yesnocancel"}},
        {"retry while still blocked, then cancel",
         {"yes", "cancel"},
         false,
         "canceled",
         {"yesnocancel", "yesnocancel"}},
        {"save as a name without extension",
         {"no", "{dir}/b"},
         false,
         "b.xlsx",
         {"yesnocancel", "save"}},
        {"save as upper-case XLSX",
         {"no", "{dir}/b.XLSX"},
         false,
         "canceled",
         {"yesnocancel", "save", "info"}},
        {"save-as dialog cancelled",
         {"no", ""},
         false,
         "canceled",
         {"yesnocancel", "save", "info"}},
        {"cancel", {"cancel"}, false, "canceled", {"yesnocancel"}},
        {"save-as target blocked too",
         {"no", "{dir}/c.xlsx", "yes", "cancel"},
         false,
         "canceled",
         {"yesnocancel", "save", "yesnocancel", "yesnocancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own keeps a case from meeting files of an earlier one, such as the
        // b.xlsx that the third case writes.
        const fs::path dir = tempDir() / c.name;
        fs::create_directories(dir);
        const fs::path target = dir / "t.xlsx";
        blockWith(target);
        blockWith(dir / "c.xlsx");
        w().boxes.clear();
        for (std::string a : c.answers) {
            // "{dir}" is five characters long, so "{dir}/b" becomes the folder followed by "/b".
            // The answer is taken by value because the table is constant.
            if (a.rfind("{dir}", 0) == 0) a = dir.string() + a.substr(5);
            h.answer(a);
        }
        // Runs while the question is up, so the path is already free when "yes" makes the loop try
        // again. It refers to c and target, which live for one pass, and is therefore reset after
        // idle().
        w().onBox = [&](const ShownBox& b) {
            if (c.unblockAtQuestion && b.type == "yesnocancel") fs::remove_all(target);
        };
        std::string result;
        app->thread_it([&] { result = app->generalsaveExcel(*book, target.string()); });
        idle();
        w().onBox = nullptr;
        std::vector<std::string> types;
        for (const auto& b : w().boxes) types.push_back(b.type);
        EXPECT_EQ(types, c.boxTypes);
        ASSERT_FALSE(w().boxes.empty());
        // Whatever the answers, the first box is the question about t.xlsx, since that target is
        // blocked at the start of each case.
        EXPECT_EQ(w().boxes[0], (ShownBox{"yesnocancel", "出错了", saveQuestion(target.string())}));
        if (std::string(c.resultName) == "canceled") {
            EXPECT_EQ(result, "canceled");
        } else {
            EXPECT_EQ(result, (dir / c.resultName).string());
            EXPECT_EQ(savedCell(dir / c.resultName), "已保存");
        }
        for (const auto& b : w().boxes) {
            if (b.type == "save") {
                EXPECT_EQ(b, (ShownBox{"save", "另存为", target.string()}));
                EXPECT_EQ(w().lastDefaultExtension, ".xlsx");
                ASSERT_EQ(w().lastFileTypes.size(), 1u);
                EXPECT_EQ(w().lastFileTypes[0].label, "Excel文件");
                EXPECT_EQ(w().lastFileTypes[0].patterns, ".xlsx");
            }
            if (b.type == "info") {
                EXPECT_EQ(b, (ShownBox{"info", "提示", "已取消文件保存！"}));
            }
        }
        // After a save-as the loop works with the new name, so the third box must speak of c.xlsx
        // and no longer of t.xlsx. The upper-case and empty-answer cases also have three boxes,
        // but their third is the info box.
        if (w().boxes.size() >= 3 && w().boxes[2].type == "yesnocancel") {
            EXPECT_EQ(w().boxes[2].text, saveQuestion((dir / "c.xlsx").string()));
        }
        EXPECT_FALSE(fs::exists(dir / "b.XLSX"));
    }
}

// Called directly instead of through thread_it, as no question is expected that would have to wait
// for an answer.
TEST_F(SaveTest, AWritableTargetIsSavedWithoutAQuestion) {
    const fs::path target = tempDir() / "new.xlsx";
    EXPECT_EQ(app->generalsaveExcel(*book, target.string()), target.string());
    EXPECT_TRUE(w().boxes.empty());
    EXPECT_EQ(savedCell(target), "已保存");
}

// Conversion through LibreOffice, on copies of real .xls files.
class ConversionTest : public MemoryApp {
  protected:
    const std::string question =
        "当前Excel文件不是xlsx格式，是否要将此文件自动转换为xlsx格式？\n"
        "如选择【是】，请将所有Excel文件关闭，并确保同目录下无同名的xlsx文件。";
    // The conversion writes beside its source, so the fixture is copied out of the test data
    // first. copy_file throws if the name is already there; a test needs a fresh name per copy.
    fs::path copyXls(const std::string& fixture, const std::string& name) {
        fs::path p = tempDir() / name;
        fs::copy_file(std::string(TV_TEST_DATA) + "/xls/" + fixture, p);
        return p;
    }
};

TEST_F(ConversionTest, ConvertsARealXlsBesideItAndReplacesAnOldXlsx) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path xls = copyXls("xlwt_types.xls", "名单 a.xls");
    // Adding "x" to the path gives the .xlsx name beside the source. The old content is plain
    // text, so opening the result as a workbook further down proves that it was replaced.
    std::ofstream(xls.string() + "x") << "an old workbook";
    h.answer("yes");
    // Three outcomes are told apart: no value for an empty path, "error" for a declined or failed
    // conversion, and otherwise the path of the new workbook.
    std::optional<std::string> result;
    app->thread_it([&] { result = xls2xlsx(app->mainWindow, xls.string()); });
    idle();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, xls.string() + "x");
    EXPECT_EQ(result->find('\\'), std::string::npos);
    EXPECT_EQ(w().boxes,
              (Boxes{{"yesno", "请选择", question}, {"info", "提示", "xls转换为xlsx格式完成！"}}));
    // The new workbook holds the sheets of the old one; the .xls is unchanged.
    auto converted = formats::Workbook::open(*result);
    auto original = formats::Workbook::open(xls.string());
    EXPECT_EQ(converted->sheetNames(), original->sheetNames());
    EXPECT_EQ(readBytes(xls), readBytes(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls"));
}

TEST_F(ConversionTest, ANewWorkbookThatCannotBeWrittenEndsWithoutABoxOfItsOwn) {
    if (platform::findOffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path xls = copyXls("xlwt_types.xls", "c.xls");
    // No c.xlsx yet, and a folder where the new file is first written.
    fs::create_directory(xls.string() + "x.tallyvine-tmp");
    h.answer("yes");
    std::optional<std::string> result;
    app->thread_it([&] { result = xls2xlsx(app->mainWindow, xls.string()); });
    idle();
    // The failure is visible in the return value alone: the question stays the single box, and no
    // c.xlsx is left behind.
    EXPECT_EQ(result, std::optional<std::string>("error"));
    EXPECT_EQ(w().boxes, (Boxes{{"yesno", "请选择", question}}));
    EXPECT_FALSE(fs::exists(xls.string() + "x"));
}

TEST_F(ConversionTest, DeclinedMissingOfficeAndUnreadableInputKeepTheOldXlsx) {
    struct Case {
        const char* name;
        const char* answer;
        bool hidePath;
        bool fakeInput;
        std::optional<ShownBox> message;  // after the question
    };
    const fs::path dir = tempDir();
    const Case cases[] = {
        {"declined", "no", false, false, std::nullopt},
        {"LibreOffice missing", "yes", true, false,
         ShownBox{"error", "错误", "内部错误，程序将中止。"}},
        {"not a workbook", "yes", false, true,
         ShownBox{"error", "错误",
                  (dir / "not a workbook.xls").string() +
                      " 文件读取出错，程序将中止！\n原因：不是 xls 工作簿"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the "not a workbook" case is left out where LibreOffice is not installed. Declining
        // ends at the question, and the hidden-path case wants LibreOffice to be missing anyway.
        if (!c.hidePath && c.fakeInput && platform::findOffice().empty()) continue;
        w().boxes.clear();
        const fs::path xls = dir / (std::string(c.name) + ".xls");
        if (c.fakeInput)
            std::ofstream(xls) << "text named like a workbook";
        else
            fs::copy_file(std::string(TV_TEST_DATA) + "/xls/xlwt_types.xls", xls);
        const fs::path old = xls.string() + "x";
        std::ofstream(old) << "the user's own workbook";
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
        // The test folder holds no programs, so a search along PATH finds no LibreOffice there.
        if (c.hidePath) setenv("PATH", dir.string().c_str(), 1);
        h.answer(c.answer);
        std::optional<std::string> result;
        app->thread_it([&] { result = xls2xlsx(app->mainWindow, xls.string()); });
        idle();
        // Put back before the next pass, since "not a workbook" follows the hidden-path case and
        // needs LibreOffice to be found again.
        setenv("PATH", savedPath.c_str(), 1);
        // Declining counts as "error" too; the cases differ in the box after the question, not in
        // the result.
        EXPECT_EQ(result, std::optional<std::string>("error"));
        Boxes expected{{"yesno", "请选择", question}};
        if (c.message) expected.push_back(*c.message);
        EXPECT_EQ(w().boxes, expected);
        EXPECT_EQ(readBytes(old), "the user's own workbook");
    }
    // An empty path gives nothing and asks nothing.
    w().boxes.clear();
    EXPECT_FALSE(xls2xlsx(app->mainWindow, ""));
    EXPECT_TRUE(w().boxes.empty());
}

TEST_F(MemoryApp, ManualOpensFromTheResourceFolderWithTheWordProcessor) {
    std::vector<std::pair<platform::ProgramKind, std::string>> opened;
    auto previous = platform::setLauncher([&](platform::ProgramKind k, const std::string& p) {
        opened.emplace_back(k, p);
        return true;
    });
    w().press("Button_help");
    platform::setLauncher(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, platform::ProgramKind::WordProcessor);
    EXPECT_EQ(opened[0].second, app->resource_path("res/UserGuide.doc"));
    EXPECT_EQ(console.back(), opened[0].second);
    // Comparing paths would pass even if the manual were not there, so the file itself is looked
    // for as well.
    EXPECT_TRUE(fs::is_regular_file(opened[0].second)) << opened[0].second;
    EXPECT_TRUE(w().boxes.empty());
}

}  // namespace
}  // namespace tv::test
