// Saving: unchanged parts travel as their compressed bytes, big archives get
// zip64 records, and a save that fails or is cut off leaves the file as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "editor_support.h"
#include "formats/mapped_file.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/zip/zip_reader.h"
#include "formats/zip/zip_writer.h"

using namespace tv::formats::xlsx;
using tv::test::ScratchDir;
using testing::HasSubstr;

namespace {

// Judges saving by what ends up on disk: compressed bytes entry by entry, a second zip reader's
// answer, or the target's bytes and its folder's listing after a failed save. The failed and
// interrupted saves run in a forked child, which can drop its user, cap its file size or be killed
// without disturbing the test process. The parent remembers the file's bytes beforehand and
// compares them afterwards. Such a child makes no gtest assertions; it reports through its exit
// status or its temporary file.
struct Parts {
    std::map<std::string, std::string> raw, inflated;
};

Parts partsOf(const std::string& path) {
    tv::formats::MappedFile f(path);
    tv::zip::ZipReader z(f.data(), f.size());
    Parts p;
    for (const auto& e : z.entries()) {
        // Copied into a string of its own, since the mapping f ends with this function while the
        // map is returned.
        p.raw[e.name] = std::string(z.rawData(e));
        p.inflated[e.name] = z.read(e);
    }
    return p;
}

// Comparing this set with the one expected name catches both a lost target and a stray temporary
// file.
std::set<std::string> leftovers(const ScratchDir& dir) {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) names.insert(e.path().filename());
    return names;
}

TEST(EditorSave, PlainResaveCopiesEveryPartAsItsCompressedBytes) {
    for (const char* name : {"openpyxl_basic.xlsx", "lo_fidelity.xlsx"}) {
        ScratchDir dir;
        std::string in = tv::test::editorData(name), out = dir / "out.xlsx";
        WorkbookEditor::open(in)->save(out);
        Parts a = partsOf(in), b = partsOf(out);
        // Equal counts, together with every input name found in the output, also rule out extra
        // parts.
        ASSERT_EQ(a.raw.size(), b.raw.size()) << name;
        for (const auto& [part, bytes] : a.raw) {
            ASSERT_TRUE(b.raw.count(part)) << name << " " << part;
            EXPECT_EQ(b.raw[part], bytes) << name << " " << part;
        }
    }
}

TEST(EditorSave, Zip64WhenEntriesExceedTheClassicCount) {
    ScratchDir dir;
    std::string path = dir / "many.zip";
    {
        tv::zip::AtomicFile file(path);
        tv::zip::ZipWriter w(file);
        // 70000 entries exceed 65535, the most a classic zip's 16-bit count can hold. Each entry's
        // content is its own index, so f12345 must read back as 12345.
        for (int i = 0; i < 70000; ++i) w.add("f" + std::to_string(i), std::to_string(i), i % 2);
        w.finish();
        file.commit();
    }
    tv::formats::MappedFile f(path);
    tv::zip::ZipReader z(f.data(), f.size());
    ASSERT_EQ(z.entries().size(), 70000u);
    EXPECT_EQ(z.read("f69999"), "69999");
    int st = -1;
    // Python's zipfile gives an independent reading; testzip returns None when no entry has a bad
    // checksum.
    std::string out = tv::test::run("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                    "print(len(z.namelist()), z.read('f12345').decode(), z.testzip())\" " +
                                        tv::test::quote(path),
                                    &st);
    EXPECT_EQ(out, "70000 12345 None\n");
}

// Runs f in a child process (as an unprivileged user when we are root) and
// returns its exit status.
template <class F>
int inChild(F&& f, bool dropPrivileges) {
    pid_t pid = fork();
    if (pid == 0) {
        // Root ignores folder permissions, so a read-only folder would not stop its save. The
        // group goes first, because after setuid the process may no longer change it. Status 90
        // sets a failed switch apart from the callers' own results.
        if (dropPrivileges && getuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        }
        // _exit skips the exit handlers and stdio flushing inherited from the parent, and no
        // destructor of the parent's copied frames runs, so the child does not delete the scratch
        // folder.
        _exit(f());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // Death by a signal maps above 100, for example SIGKILL (9) to 109, and so never looks like
    // success.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

TEST(EditorSave, ReadOnlyFolderFailsWithOneErrorAndKeepsTheFile) {
    ScratchDir dir;
    std::string target = dir / "book.xlsx";
    std::filesystem::copy_file(tv::test::editorData("openpyxl_basic.xlsx"), target);
    std::string before = tv::test::readBytes(target);
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    // Creating a temporary file in a folder needs write permission on that folder, whatever the
    // mode of the target itself. The modes set before let another user enter the folder and read
    // the workbook.
    std::filesystem::permissions(dir.path, std::filesystem::perms(0555));
    int status = inChild(
        [&] {
            // Exit statuses: 0 for a SaveError whose message speaks of missing write permission, 1
            // for a save that went through, 2 for a SaveError with another message, 3 for any
            // other exception.
            try {
                auto book = WorkbookEditor::open(target);
                book->sheet(0).setText(1, 1, "changed");
                book->save(target);
                return 1;
            } catch (const tv::formats::SaveError& e) {
                return std::string(e.what()).find("没有写入权限") != std::string::npos ? 0 : 2;
            } catch (...) {
                return 3;
            }
        },
        true);
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tv::test::readBytes(target), before);
    EXPECT_EQ(leftovers(dir), std::set<std::string>{"book.xlsx"});
}

TEST(EditorSave, DiskFullPartWayKeepsTheFileAndLeavesNoTemporary) {
    ScratchDir dir;
    std::string target = dir / "book.xlsx";
    std::filesystem::copy_file(tv::test::editorData("openpyxl_basic.xlsx"), target);
    std::string before = tv::test::readBytes(target);
    int status = inChild(
        [&] {
            // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error
            // that the save can report.
            signal(SIGXFSZ, SIG_IGN);
            auto book = WorkbookEditor::open(target);
            Worksheet& ws = book->sheet(0);
            for (uint32_t r = 1; r <= 20000; ++r) ws.setText(r, 7, "row " + std::to_string(r * 7919));
            rlimit lim{4096, 4096};  // writes past 4 KiB fail as on a full disk
            // Set only after opening and editing, so that the save is what meets the limit.
            setrlimit(RLIMIT_FSIZE, &lim);
            try {
                book->save(target);
                return 1;
            } catch (const tv::formats::SaveError&) {
                return 0;
            }
        },
        false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tv::test::readBytes(target), before);
    EXPECT_EQ(leftovers(dir), std::set<std::string>{"book.xlsx"});
}

TEST(EditorSave, KilledWhileWritingKeepsTheFile) {
    ScratchDir dir;
    std::string target = dir / "book.xlsx";
    std::filesystem::copy_file(tv::test::editorData("openpyxl_basic.xlsx"), target);
    std::string before = tv::test::readBytes(target);
    // The child writes a large sheet over and over; it is killed as soon as
    // its temporary file holds some bytes.
    pid_t pid = fork();
    if (pid == 0) {
        auto book = WorkbookEditor::open(target);
        Worksheet& ws = book->sheet(0);
        // So many rows make one save last long enough for the parent to meet it half-way. The
        // final comparison relies on the kill landing before a first save completes.
        for (uint32_t r = 1; r <= 300000; ++r) ws.setNumber(r, 8, r * 1.5);
        for (;;) book->save(target);
    }
    bool sawTemporary = false;
    // Polls up to 20000 times with 500 microseconds between, so at least ten seconds pass before
    // giving up.
    for (int i = 0; i < 20000 && !sawTemporary; ++i) {
        for (auto& e : std::filesystem::directory_iterator(dir.path))
            if (e.path().filename().string().starts_with(".~") && std::filesystem::file_size(e) > 0)
                sawTemporary = true;
        if (!sawTemporary) usleep(500);
    }
    // Comes before the assertion, which would return from the test and leave the child looping.
    // SIGKILL cannot be caught, so the child gets no chance to clean up, and the folder's listing
    // is not checked here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(sawTemporary);
    EXPECT_EQ(tv::test::readBytes(target), before);
}

TEST(EditorSave, BadNamesAndMissingFoldersAreOneError) {
    auto book = WorkbookEditor::open(tv::test::editorData("openpyxl_basic.xlsx"));
    ScratchDir dir;
    // One open workbook serves all three paths, so a failed save must leave it able to report the
    // next failure the same way.
    for (std::string path : {dir / "missing/folder/out.xlsx", dir.path.string(), std::string("")})
        EXPECT_THROW(book->save(path), tv::formats::SaveError) << path;
}

TEST(EditorSave, PathsWithChineseAndShellCharacters) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "学生 资料");
    std::string in = dir / "学生 资料/一班[1] $HOME {x}.xlsx";
    std::string out = dir / "学生 资料/结果 'a'.xlsx";
    std::filesystem::copy_file(tv::test::editorData("openpyxl_basic.xlsx"), in);
    auto book = WorkbookEditor::open(in);
    book->sheet(0).setValue(1, 1, tv::formats::xlsx::Value::ofText("张三"));
    book->save(out);
    auto again = WorkbookEditor::open(out);
    EXPECT_EQ(again->sheet(0).valueText(1, 1), "张三");
    std::set<std::string> names;
    // An altered name, such as one with $HOME expanded, would show up here, as would a leftover
    // temporary file.
    for (auto& e : std::filesystem::directory_iterator(dir / "学生 资料"))
        names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"一班[1] $HOME {x}.xlsx", "结果 'a'.xlsx"}));
}

TEST(EditorOpen, RefusesWhatIsNotAWorkbook) {
    ScratchDir dir;
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // open below.
    std::ofstream(dir / "text.xlsx") << "not a zip";
    EXPECT_THROW(WorkbookEditor::open(dir / "text.xlsx"), tv::formats::FormatError);
    EXPECT_THROW(WorkbookEditor::open(dir / "none.xlsx"), tv::formats::FormatError);
    // A package, but a document's (LibreOffice's), under a workbook's name.
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/docx/lo_merge.docx",
                               dir / "document.xlsx");
    EXPECT_THROW(WorkbookEditor::open(dir / "document.xlsx"), tv::formats::FormatError);
}

}  // namespace
