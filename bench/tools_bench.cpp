// Batch tools benchmark. One tool per process (peak memory is the process's):
//   tools_bench TOOL IN WORK   copies IN to WORK, opens WORK as table 1 (field
//                              row 2) in the in-memory window, makes the
//                              tool's choices, and runs the tool with its
//                              answers given in code, on this thread
//   tools_bench --read-folder FOLDER
//                              our reader alone on the workbooks of a folder
//                              (prints seconds, peak MB, cells, processor seconds)
// Prints: seconds of the tool (from the press to its end, the save included;
// table 1 was opened before, as the user has it open), peak resident MB and
// the processor seconds of the tool's run (user + system, every thread).
// A tool is added to kTools below and to the table in bench/run.d/tools.sh.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/PyWinDesign.h"
#include "app/window_port.h"
#include "app/memory_window.h"
#include "formats/workbook.h"
#include "platform/large_pages.h"
#include "platform/opener.h"

namespace {

using tv::PyWinDesign;

struct ToolRun {
    const char* name;
    std::vector<int> selected;  // lines of Listbox_display1
    int field1, field2;         // Combobox1_1 / Combobox1_2 entries; -1: drop-downs left hidden
    std::vector<std::string> answers;
    void (PyWinDesign::*run)();
    std::optional<std::map<std::string, std::string>> typed = std::nullopt;  // the input dialog
    // The tools that work with files beside the workbook: their folders and
    // dialogs, from the files bench/workloads/gen_file_tools.py made in
    // FILES (the workloads folder's "filetools"); the path of the file the
    // run writes when it is not the workbook.
    std::string (*prepare)(tv::test::MemoryWindow& window, const std::filesystem::path& files) = nullptr;
    bool writesFiles = false;  // writes into the folder "output" beside table 1, not table 1
};

namespace fs = std::filesystem;

double peakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// Processor seconds of the process so far (user + system, every thread).
double processorSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// 1,000 files named by 序号 copied under the names 姓名-序号.
std::string prepareRename(tv::test::MemoryWindow& w, const fs::path& files) {
    fs::remove_all(files / "renamed");
    w.answer((files / "rename_sources").string());
    w.answer((files / "renamed").string());
    w.answerInput(std::map<std::string, std::string>{{"1.请输入文件重命名的规则：", "F2-F1"}});
    return {};
}

// Mode 2: the 50 系部 names of a text file are the headings of column C.
std::string prepareHeadings(tv::test::MemoryWindow& w, const fs::path& files) {
    w.answerInput(std::map<std::string, std::string>{
        {"1.请输入起始单元格的地址：", "C3"}, {"2.请输入在第几列填充标题：", "11"}, {"3.是否要去除标题中的数字和标点（如果有的话）？", "否"}});
    w.answer("no");  // backup
    w.answer("no");  // mode 2
    w.answer((files / "headings_50.txt").string());
    w.answer("yes");  // the line count
    return {};
}

// A merged document of 1,000 records and 1,000 photos named by 序号.
std::string preparePhotos(tv::test::MemoryWindow& w, const fs::path& files) {
    const fs::path out = files / "插入照片后的-merge_1000.docx";
    fs::remove(out);
    w.answer((files / "photos").string());
    w.answer((files / "merge_1000.docx").string());
    w.answerNumber("3.5");
    return out.string();
}

// The merge workload's folder of 1,000 workbooks (bench/workloads/gen_merge_folder.c
// and gen_merge_xls.py), beside the template given as table 1; sub-folders too.
std::string prepareMerge(tv::test::MemoryWindow& w, const fs::path& files) {
    w.answer((files.parent_path() / "merge_folder").string());
    w.answer("yes");
    return {};
}

// Columns of the workload: 序号 姓名 系部 班级 性别 成绩 出生日期 爱好 住址 备注.
const ToolRun kTools[] = {
    // split, no backup, fill, do not open
    {"separateMergedcell", {}, -1, -1, {"yes", "no", "yes", "no"}, &PyWinDesign::separateMergedcell},
    // delete, no backup, do not open
    {"clearBlankRowColumn", {}, -1, -1, {"yes", "no", "no"}, &PyWinDesign::clearBlankRowColumn},
    // by 系部 and 班级, joining 姓名 and 爱好
    {"summaryField", {1, 7}, 2, 4, {}, &PyWinDesign::summaryField},
    // every other row, all fields
    {"changeBackcolor", {3}, -1, -1, {"yes", "yes", "#90ee90"}, &PyWinDesign::changeBackcolor},
    // by 系部 (the sorted workload), 5000 rows a page, no title row
    {"insertPagebreak", {2}, -1, -1, {"yes", "5000", "no"}, &PyWinDesign::insertPagebreak},
    // a blank row before every row from row 2, no backup, do not open
    {"batchInsertrow", {}, -1, -1, {"no", "no"}, &PyWinDesign::batchInsertrow,
     std::map<std::string, std::string>{
         {"1.从第几行开始插入空行？", "2"}, {"2.每隔几行插入空行？", "1"}, {"3.每次插入几行？", "1"}}},
    // the same every 5000 rows
    {"batchInsertrow-5000", {}, -1, -1, {"no", "no"}, &PyWinDesign::batchInsertrow,
     std::map<std::string, std::string>{
         {"1.从第几行开始插入空行？", "2"}, {"2.每隔几行插入空行？", "5000"}, {"3.每次插入几行？", "1"}}},
    // four fields in another order, one of them missing
    {"cutSheet", {}, -1, -1, {}, &PyWinDesign::cutSheet,
     std::map<std::string, std::string>{{"请输入:", "姓名 班级 序号 电话"}}},
    // by 系部 (51 values with the blank rows' "None": files), not sorted, numbered names
    {"separateSheets", {2}, -1, -1, {"no", "no", "yes"}, &PyWinDesign::separateSheets, std::nullopt,
     nullptr, true},
    // 爱好 at "、", the separator offered taken as it is
    {"separateRows", {7}, -1, -1, {}, &PyWinDesign::separateRows,
     std::map<std::string, std::string>{}},
    // by 序号, rule F2-F1, 1,000 files there
    {"renamePhoto", {0}, -1, -1, {}, &PyWinDesign::renamePhoto, std::nullopt, prepareRename},
    // column C's 50 names from a text file into column K
    {"fillCol_bytitle", {}, -1, -1, {}, &PyWinDesign::fillCol_bytitle, std::nullopt, prepareHeadings},
    // by 序号 into a document of 1,000 records, 3.5 cm wide
    {"insertPhotoinword", {0}, -1, -1, {}, &PyWinDesign::insertPhotoinword, std::nullopt, preparePhotos},
    // the folder of 1,000 workbooks into one sheet
    {"mergeSamesheets", {}, -1, -1, {}, &PyWinDesign::mergeSamesheets, std::nullopt, prepareMerge},
};

// What our reader alone needs for the files of a folder: each opened (every
// sheet read) in path order, one after the other. Prints seconds, peak MB
// and the number of cells read.
int readFolder(const std::string& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".xlsx" || ext == ".xls")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    using steady = std::chrono::steady_clock;
    const auto t0 = steady::now();
    const double cpu0 = processorSeconds();
    size_t cells = 0;
    for (const fs::path& f : files) {
        auto book = tv::formats::Workbook::open(f.string());
        for (size_t s = 0; s < book->sheetCount(); ++s)
            book->sheet(s).forEachCell([&](uint32_t, uint32_t, const tv::formats::CellValue&) { ++cells; });
    }
    const double secs = std::chrono::duration<double>(steady::now() - t0).count();
    std::printf("%.3f %.1f %zu %.3f\n", secs, peakMb(), cells, processorSeconds() - cpu0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tv::platform::useLargePages(argv);  // as the program does
    if (argc == 3 && std::string(argv[1]) == "--read-folder") return readFolder(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: tools_bench TOOL IN WORK\n");
        return 2;
    }
    const std::string toolName = argv[1], in = argv[2], work = argv[3];
    const ToolRun* tool = nullptr;
    for (const auto& t : kTools)
        if (toolName == t.name) tool = &t;
    if (!tool) {
        std::fprintf(stderr, "unknown tool %s\n", toolName.c_str());
        return 2;
    }
    std::filesystem::copy_file(in, work, std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path output = std::filesystem::path(work).parent_path() / "output";
    if (tool->writesFiles) std::filesystem::remove_all(output);

    tv::platform::setLauncher([](tv::platform::ProgramKind, const std::string&) { return true; });
    tv::test::MemoryWindow window;
    double clock = 1000;
    PyWinDesign app(window, [&] { return clock; }, [](const std::string&) {});
    // Table 1 as the user opens it.
    window.setEditText("Editbox_fileurl1", work);
    app.readinitXls1(work);
    window.setComboCurrent("Combobox_rowNumofsheet1FD", 1);
    app.readConfig1();
    window.selectListLines("Listbox_display1", tool->selected);
    if (tool->field1 >= 0) {
        app.hideorDisplayCombobox1(true);
        window.setComboCurrent("Combobox1_1", tool->field1);
        window.setComboCurrent("Combobox1_2", tool->field2);
    }
    for (const auto& a : tool->answers) window.answer(a);
    if (tool->typed) window.answerInput(tool->typed);
    std::string writes = work;
    if (tool->prepare) {
        const std::string other = tool->prepare(window, fs::path(work).parent_path() / "filetools");
        if (!other.empty()) writes = other;
    }
    const bool existed = fs::exists(writes);
    const auto before = existed ? fs::last_write_time(writes) : fs::file_time_type{};
    window.boxes.clear();
    clock += 10;  // past the repeat guard
    app.running_signal = true;

    using steady = std::chrono::steady_clock;
    const auto t0 = steady::now();
    const double cpu0 = processorSeconds();
    try {
        (app.*tool->run)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    const double secs = std::chrono::duration<double>(steady::now() - t0).count();
    const double cpu = processorSeconds() - cpu0;

    // The run counts only if the tool got to its save without a complaint.
    bool failed = !fs::exists(writes) || (existed && fs::last_write_time(writes) == before);
    if (tool->writesFiles) {  // the workbook stays; the files go into "output"
        size_t files = 0;
        if (fs::is_directory(output))
            for (const auto& e : fs::directory_iterator(output)) files += e.path().extension() == ".xlsx";
        failed = (existed && fs::last_write_time(writes) != before) || files == 0;
        fs::remove_all(output);
    }
    for (const auto& b : window.boxes) {
        if (b.type == "error" || b.title == "出错了") failed = true;
        if (failed) std::fprintf(stderr, "box: %s / %s\n", b.title.c_str(), b.text.c_str());
    }
    if (failed) {
        std::fprintf(stderr, "%s did not save its result\n", tool->name);
        return 1;
    }
    std::printf("%.3f %.1f %.3f\n", secs, peakMb(), cpu);
    return 0;
}
