// Every batch tool and the match run on the workbooks written by Excel and
// other outside programs (tests/data/outside), each on its own copy, driven
// through the in-memory window as a user drives them, the questions answered
// as a user might. What a tool saved must inflate and open in openpyxl (all
// the files in one Python run; a sample in LibreOffice too), and the sheets
// it did not target keep their values; a tool that refuses with a box leaves
// the file as it was and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "formats/workbook.h"
#include "formats/zip/zip_reader.h"
#include "platform/libreoffice.h"
#include "sources/cell_text.h"
#include "tool_support.h"

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// TV_OUTSIDE_FOLDER runs the tools over another folder of outside workbooks
// (looking into a new collection before it joins this one).
fs::path outsideFolder() {
    const char* other = std::getenv("TV_OUTSIDE_FOLDER");
    return other && *other ? platform::fsPath(other) : fs::path(TV_TEST_DATA) / "outside";
}

// Under the address sanitizer (and under Wine) every run takes several times
// as long: the tools then run on every third workbook, so that the test stays
// within its time (and no .xls is converted).
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr int kDefaultEveryNth = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kDefaultEveryNth = 3;
#else
constexpr int kDefaultEveryNth = 1;
#endif
#else
constexpr int kDefaultEveryNth = 1;
#endif
// TV_OUTSIDE_EVERY=N picks every Nth workbook instead: the same runs as the
// Windows build's, for comparing their results.
const int kEveryNth = [] {
    const char* every = std::getenv("TV_OUTSIDE_EVERY");
    return every && std::atoi(every) > 0 ? std::atoi(every) : kDefaultEveryNth;
}();

// openpyxl and LibreOffice, which read back what the tools saved, are Linux's.
#ifdef _WIN32
constexpr bool kOutsideReaders = false;
#else
constexpr bool kOutsideReaders = true;
#endif

// Every non-empty cell of every sheet as the workbook editor reads it, by
// sheet title: "ROW,COL=TEXT", a formula as "ROW,COL=" and its text.
using Snapshot = std::map<std::string, std::vector<std::string>>;

Snapshot snapshot(const std::string& path) {
    Snapshot out;
    auto book = formats::xlsx::WorkbookEditor::open(path);
    for (size_t i = 0; i < book->sheetCount(); ++i) {
        formats::xlsx::Worksheet& ws = book->sheet(i);
        auto& cells = out[ws.title()];
        // The sheet's extent once: a workbook of a million rows is read in
        // one pass.
        const uint32_t rows = ws.maxRow(), columns = ws.maxColumn();
        for (uint32_t r = 1; r <= rows; ++r) {
            for (uint32_t c = 1; c <= columns; ++c) {
                const formats::xlsx::Value v = ws.value(r, c);
                if (v.kind != formats::xlsx::Value::Kind::Empty)
                    cells.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + formats::xlsx::valueText(v));
            }
        }
    }
    return out;
}

// Every cell of every sheet read by our reader, its text formed.
void readBack(const std::string& path) {
    auto book = formats::Workbook::open(path);
    for (size_t i = 0; i < book->sheetCount(); ++i)
        book->sheet(i).forEachCell([](uint32_t, uint32_t, const formats::CellValue& v) { (void)cellText(v); });
}

// How many cells a sheet of the snapshot holds.
size_t cellCount(const Snapshot& s, const std::string& title) {
    auto it = s.find(title);
    return it == s.end() ? 0 : it->second.size();
}

// The cells of a sheet a tool did not target, for comparing: a formula only
// as one (its references follow rows the tool inserted or deleted elsewhere).
std::vector<std::string> keptCells(const std::vector<std::string>& cells) {
    std::vector<std::string> out;
    for (const std::string& cell : cells) {
        const size_t eq = cell.find('=');
        out.push_back(cell.compare(eq, 2, "==") == 0 ? cell.substr(0, eq) + "=<formula>" : cell);
    }
    return out;
}
// Regular files below a folder with their sizes and times: what a run wrote.
using Listing = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;

Listing listing(const fs::path& dir) {
    Listing out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[platform::pathText(e.path())] = {e.file_size(), e.last_write_time()};
    return out;
}

// One way a user runs a tool: its button, whether the first field is chosen,
// what is typed into its input dialog (by label), the answer to questions
// that mention a backup or opening the result ("no" elsewhere where noted).
struct Tool {
    const char* name;
    const char* button;
    bool chooseField;
    std::map<std::string, std::string> typed;
    bool intoFiles = false;  // writes new workbooks beside, not into the file
    bool byKeys = false;     // summarises by the first two key fields
};

const Tool kTools[] = {
    {"一表拆多表 (sheets)", "Button_tool1", true, {}},
    {"一表拆多表 (files)", "Button_tool1", true, {}, true},
    {"间隔填充色", "Button_tool2", true, {}},
    {"一行拆多行", "Button_tool3", true, {}},
    {"照片(文件)重命名", "Button_tool4", true,
     {{"1.请输入文件重命名的规则：", "F1"}, {"2.请输入新文件的扩展名：", "jpg"}}},
    {"数据简化汇总", "Button_tool5", true, {}, false, true},
    {"插入分页符", "Button_tool6", true, {}},
    {"批量插入空行", "Button_tool8", false,
     {{"1.从第几行开始插入空行？", "2"}, {"2.每隔几行插入空行？", "3"}, {"3.每次插入几行？", "1"}}},
    {"拆分合并单元格", "Button_tool8_row0", false, {}},
    {"裁剪工作表", "Button_tool9", false, {{"请输入:", "FIELD0 FIELD1 没有的字段"}}},
    {"删除空行空列", "Button_tool9_row0", false, {}},
    {"填充标题到列", "Button_tool10", false, {}},
    {"数据匹配", "Button_vlookup", true, {}},
};

// Runs whose saved workbook openpyxl refuses for a fault that is not ours;
// the test says so when one passes.
struct KnownFault {
    const char* what;
    const char* symptom;
};
const KnownFault kKnownFaults[] = {
    // LibreOffice converts this .xls into a workbook whose
    // xl/externalLinks/externalLink1.xml holds a bare "&" (a cached "BS&W"),
    // which openpyxl refuses before any tool runs; the tool keeps the part.
    {"一行拆多行 on poi_13796.xls", "XMLSyntaxError: EntityRef: expecting ';'"},
};

// A saved workbook for the outside readers: the file, the copy of the
// original it came from ("" when the saved file is a new one) and the
// titles of the sheets that must keep their values.
struct Saved {
    std::string path, original;
    std::vector<std::string> kept;
    std::string what;  // tool and file, for messages
    bool open = true;  // opened by openpyxl (else only its parts inflated)
};

class OutsideTools : public ToolTest {
  protected:
    // The answer a user gives to each question of `tool`; folders for the
    // photo tool, the colour, numbers, the input dialog. A question asked
    // again (the dialog after a refused entry) is cancelled, as a user would
    // give up, and so is everything past forty questions.
    void answerAsAUser(const Tool& tool, const fs::path& runDir) {
        auto asked = std::make_shared<std::map<std::string, int>>();
        w().onBox = [this, &tool, runDir, asked](const ShownBox& b) {
            const int times = ++(*asked)[b.type + b.text];
            const bool giveUp = (times > 1 && b.type != "directory") || w().boxes.size() > 40;
            if (b.type == "yesno" || b.type == "yesnocancel") {
                const bool no = giveUp || b.text.find("备份") != std::string::npos ||
                                b.text.find("打开") != std::string::npos ||
                                b.text.find("已排序") != std::string::npos || b.title == "出错了" ||
                                (tool.intoFiles && b.text.find("保存到原工作簿中") != std::string::npos);
                w().answer(giveUp && b.type == "yesnocancel" ? "cancel" : no ? "no" : "yes");
            } else if (b.type == "color") {
                w().answer(giveUp ? "" : "#FF8800");
            } else if (b.type == "integer") {
                w().answer(giveUp ? "cancel" : "2");
            } else if (b.type == "number") {
                w().answerNumber(giveUp ? "<cancel>" : "<ok>");
            } else if (b.type == "input") {
                if (giveUp) {
                    w().answerInput(std::nullopt);
                    return;
                }
                std::map<std::string, std::string> typed = tool.typed;
                for (auto& [label, text] : typed) {
                    for (int i : {0, 1}) {
                        const std::string mark = "FIELD" + std::to_string(i);
                        const size_t at = text.find(mark);
                        if (at != std::string::npos) text.replace(at, mark.size(), fieldName(i));
                    }
                }
                w().answerInput(typed);
            } else if (b.type == "directory") {
                w().answer(giveUp ? "" : platform::pathText(runDir / platform::fsPath((*asked)["directories"]++ == 0 ? "照片" : "改名后")));
            } else if (b.type == "open" || b.type == "save") {
                w().answer("");  // a chooser the runs here do not expect: cancelled
            }
        };
    }
    // The name of a field of table 1 as its drop-down of first keys lists it.
    std::string fieldName(int i) {
        const auto names = w().comboValues("Combobox1_1");
        return i < static_cast<int>(names.size()) ? names[i] : "没有的字段";
    }
};

// The sheet a run targets: the sheet after the first with the most cells,
// so that the first sheet (usually the one Excel left selected) is one the
// tool does not target; the first when it is alone or the others are empty.
std::string targetSheet(const Snapshot& before, const std::vector<std::string>& order) {
    std::string best = order.empty() ? "" : order[0];
    size_t most = 0;
    for (size_t i = 1; i < order.size(); ++i)
        if (cellCount(before, order[i]) > most) {
            most = cellCount(before, order[i]);
            best = order[i];
        }
    return best;
}

TEST_F(OutsideTools, EveryToolOnEveryWorkbookSavesWhatOutsideReadersOpen) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<fs::path> books;
    for (const auto& e : fs::directory_iterator(outsideFolder())) {
        const std::string ext = e.path().extension().string();
        if (ext == ".xlsx" || ext == ".xls") books.push_back(e.path());
    }
    std::sort(books.begin(), books.end());
    if (outsideFolder() == fs::path(TV_TEST_DATA) / "outside")
        ASSERT_GE(books.size(), 70u) << "tests/data/outside is incomplete";
    else
        ASSERT_FALSE(books.empty()) << "no workbook in " << outsideFolder();
    std::map<std::string, double> seconds;  // where the time goes, by tool
    std::map<std::string, int> openedLarge;  // large saved workbooks openpyxl opens, by original
    int readByUs = 0;                        // new workbooks only our reader reads back
    // A legacy workbook is converted by LibreOffice first (a LibreOffice
    // start each), so a few of them run one tool each, in turn through the
    // list; the corpus test reads them all.
    const bool haveOffice = !platform::findOffice().empty();
    const int kLegacyRuns = 4;
    // TV_OUTSIDE_FILES picks the workbooks whose names hold it (looking
    // into one fault); TV_OUTSIDE_KEEP names a folder that receives the runs'
    // folders, saved workbooks and all.
    const char* only = std::getenv("TV_OUTSIDE_FILES");
    const char* keep = std::getenv("TV_OUTSIDE_KEEP");
    auto keepRuns = [&] {
        if (!keep) return;
        std::error_code ec;
        fs::copy(tempDir(), platform::fsPath(keep), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 ec);
        if (ec) ADD_FAILURE() << "the runs could not be kept in " << keep << ": " << ec.message();
    };

    std::vector<Saved> saved;
    std::map<std::string, std::map<std::string, int>> tally;  // tool -> outcome -> runs
    int runs = 0, xlsCount = 0, xlsxCount = 0;
    for (const fs::path& book : books) {
        const bool legacy = book.extension() == ".xls";
        std::vector<const Tool*> tools;
        if (only && book.filename().string().find(only) == std::string::npos) continue;
        if ((&book - books.data()) % kEveryNth != 0) continue;
        if (legacy) {
            if (!haveOffice || kEveryNth > 1 || xlsCount >= kLegacyRuns) continue;
            tools.push_back(&kTools[xlsCount++ % std::size(kTools)]);
        } else {
            // The splits write a sheet or a file per value of the first
            // field, hundreds for some: they run on every third workbook.
            const bool split = xlsxCount++ % 3 == 0;
            for (const Tool& t : kTools)
                if (split || std::string(t.button) != "Button_tool1") tools.push_back(&t);
        }
        Snapshot before;
        std::vector<std::string> order;
        try {
            auto wb = formats::Workbook::open(book.string());
            order = wb->sheetNames();
            if (!legacy) before = snapshot(book.string());
        } catch (const std::exception& e) {
            // Our reader refuses it (the corpus test checks that it does so
            // cleanly); the tools then refuse it at the opening.
            for (const Tool* t : tools) ++tally[t->name]["unreadable"];
            continue;
        }
        const std::string target = targetSheet(before, order);
        for (const Tool* tool : tools) {
            const std::string what = std::string(tool->name) + " on " + book.filename().string();
            SCOPED_TRACE(what);
            const fs::path dir = tempDir() / std::to_string(++runs);
            fs::create_directories(dir / platform::fsPath("照片"));
            std::ofstream(dir / platform::fsPath("照片") / "x.jpg") << "x";
            const std::string path = (dir / book.filename()).string();
            fs::copy_file(book, path);
            std::string second;  // the match's table 2, a second copy
            if (std::string(tool->button) == "Button_vlookup") {
                second = (dir / ("2-" + book.filename().string())).string();
                fs::copy_file(book, second);
            }
            const std::string bytes = readBytes(path);
            const Listing filesBefore = listing(dir);

            w().boxes.clear();
            open(1, path);
            const auto sheets = w().comboValues("Combobox_sheet1");
            const auto at = std::find(sheets.begin(), sheets.end(), target);
            const int sheetIndex = at == sheets.end() ? 0 : static_cast<int>(at - sheets.begin());
            if (sheetIndex != 0) h.select("Combobox_sheet1", sheetIndex);
            h.select("Combobox_rowNumofsheet1FD", 0);
            if (!second.empty()) {
                open(2, second);
                if (sheetIndex != 0) h.select("Combobox_sheet2", sheetIndex);
            }
            if (tool->byKeys) {
                // The key drop-downs shown (the first press would only show
                // them), the first field and, where there is one, the second.
                if (!w().placement("Combobox1_1")) app->hideorDisplayCombobox1(true);
                const size_t fields = w().comboValues("Combobox1_1").size();
                if (fields > 0) w().setComboCurrent("Combobox1_1", 0);
                w().setComboCurrent("Combobox1_2", fields > 1 ? 2 : 0);
            }
            if (tool->chooseField && !w().listLines("Listbox_display1").empty())
                w().selectListLines("Listbox_display1", {0});
            w().boxes.clear();
            clock += 1;
            answerAsAUser(*tool, dir);
            const auto pressed = std::chrono::steady_clock::now();
            try {
                pressAndWait(tool->button);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the run stopped: " << e.what();
            }
            w().onBox = nullptr;
            seconds[tool->name] += std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
            const Boxes boxes = w().boxes;
            const bool refused = std::any_of(boxes.begin(), boxes.end(), [](const ShownBox& b) {
                return b.type == "error" || b.type == "warning";
            });

            // The workbooks the run wrote or changed; a legacy workbook's
            // conversion, which the user agreed to, is one of them.
            std::vector<std::string> written;
            for (const auto& [file, stamp] : listing(dir)) {
                const std::string ext = platform::fsPath(file).extension().string();
                if (ext != ".xlsx") continue;
                auto was = filesBefore.find(file);
                if (was == filesBefore.end() || was->second != stamp) written.push_back(file);
            }
            if (refused) {
                std::ostringstream shown;
                for (const ShownBox& b : boxes) shown << "\n  " << b;
                EXPECT_TRUE(readBytes(path) == bytes) << "a refusing tool changed the file" << shown.str();
                for (const std::string& file : written)
                    EXPECT_TRUE(legacy && file == path + "x") << "a refusing tool wrote " << file << shown.str();
                ++tally[tool->name]["refused with a box"];
                if (!legacy || written.empty()) continue;
            }
            if (!refused) ++tally[tool->name][written.empty() ? "wrote nothing" : "saved"];
            int newBooks = 0;
            for (const std::string& file : written) {
                // The file edited in place (the table, or the match's table 2)
                // keeps every sheet the tool did not target; a new workbook
                // (a converted .xls, the files of a split) is checked whole.
                const bool inPlace = !legacy && (file == path || file == second);
                Saved s{file, legacy ? "" : book.string(), {}, what};
                if (inPlace && !refused) {
                    for (const std::string& title : order)
                        if (title != target || file == second) s.kept.push_back(title);
                    try {
                        const Snapshot after = snapshot(file);
                        for (const std::string& title : s.kept) {
                            auto it = after.find(title);
                            if (it == after.end()) {
                                ADD_FAILURE() << "sheet " << title << " is gone from " << file;
                                continue;
                            }
                            EXPECT_EQ(keptCells(it->second), keptCells(before.at(title)))
                                << "the editor reads other values in " << title << " of " << file;
                        }
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "the editor cannot read " << file << ": " << e.what();
                    }
                }
                // openpyxl takes seconds on a large workbook: those it opens
                // after two tools; after that their parts are inflated.
                // A split into files writes one per value: three of them go to
                // openpyxl, the others are read back by our reader alone.
                if (!inPlace && ++newBooks > 3) {
                    try {
                        readBack(file);
                        ++readByUs;
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "our reader cannot read " << file << ": " << e.what();
                    }
                    continue;
                }
                s.open = fs::file_size(platform::fsPath(file)) < 150 * 1024 || ++openedLarge[book.string()] <= 2;
                saved.push_back(std::move(s));
            }
        }
    }

    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!kOutsideReaders) {
        // Windows has neither openpyxl nor LibreOffice at hand: every saved
        // workbook is read back by our reader alone, each part inflated and
        // its CRC checked.
        for (const Saved& s : saved) {
            try {
                const std::string bytes = readBytes(s.path);
                zip::ZipReader zip(bytes.data(), bytes.size());
                for (const zip::Entry& e : zip.entries()) zip.read(e);
                readBack(s.path);
            } catch (const std::exception& e) {
                ADD_FAILURE() << s.what << ": our reader cannot read " << s.path << ": " << e.what();
            }
        }
        EXPECT_GT(saved.size(), 100u / kEveryNth) << "too few saved workbooks";
        std::cout << books.size() << " workbooks, " << runs << " runs (" << runSeconds << " s), "
                  << saved.size() + readByUs << " workbooks saved and read back by our reader\n";
        keepRuns();
        return;
    }
    // openpyxl, once for every saved workbook.
    const fs::path list = tempDir() / "saved.tsv";
    {
        std::ofstream out(list);
        for (const Saved& s : saved) {
            out << (s.open ? "open" : "crc") << "\t" << s.path << "\t" << s.original;
            for (const auto& t : s.kept) out << "\t" << t;
            out << "\n";
        }
    }
    int status = -1;
    const std::string report = tv::test::run("/usr/bin/python3 " + quote(std::string(TV_TEST_DATA) + "/tools/check_saved.py") +
                                       " " + quote(list.string()) + " 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << report;
    std::map<std::string, std::string> verdicts;
    {
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            verdicts[line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1)] = line;
        }
    }
    int ok = 0, skipped = 0;
    for (const Saved& s : saved) {
        const std::string& v = verdicts[s.path];
        const bool known = std::any_of(std::begin(kKnownFaults), std::end(kKnownFaults),
                                       [&](const KnownFault& f) { return s.what == f.what; });
        if (v.rfind("ok\t", 0) == 0) {
            ++ok;
            EXPECT_FALSE(known) << s.what << " passes now: take it off the known faults";
        } else if (v.rfind("skip\t", 0) == 0) {
            ++skipped;
        } else if (known) {
            std::cout << "known fault, " << s.what << ": " << v << "\n";
        } else {
            ADD_FAILURE() << s.what << ": " << (v.empty() ? "openpyxl gave no verdict for " + s.path : v);
        }
    }
    int deep = 0;
    for (const Saved& s : saved) deep += s.open;
    EXPECT_GT(deep, 300 / kEveryNth) << "too few saved workbooks reached openpyxl";

    // LibreOffice on a sample: every sheet of a few saved workbooks as CSV
    // beside the same of their originals, in one conversion; the sheets the
    // tool did not target read the same.
    if (haveOffice) {
        const fs::path lo = tempDir() / "libreoffice";
        fs::create_directories(lo / "in");
        std::vector<const Saved*> sample;
        std::set<std::string> sampled;
        std::string files;
        for (const Saved& s : saved) {
            if (s.original.empty() || s.kept.empty() || sample.size() >= 6) continue;
            if (!sampled.insert(s.original).second) continue;
            const std::string n = std::to_string(sample.size());
            fs::copy_file(s.original, lo / "in" / ("original-" + n + ".xlsx"));
            fs::copy_file(s.path, lo / "in" / ("saved-" + n + ".xlsx"));
            files += " " + quote((lo / "in" / ("original-" + n + ".xlsx")).string()) + " " +
                     quote((lo / "in" / ("saved-" + n + ".xlsx")).string());
            sample.push_back(&s);
        }
        tv::test::run("cd " + quote(lo.string()) + " && timeout 300 soffice --headless -env:UserInstallation=" +
                      libreOfficeProfile() +
                      " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                      "false,false,-1' --outdir out" + files + " >/dev/null 2>&1");
        int compared = 0;
        for (size_t i = 0; i < sample.size(); ++i) {
            const std::string n = std::to_string(i);
            for (const std::string& title : sample[i]->kept) {
                const fs::path original = lo / "out" / ("original-" + n + "-" + title + ".csv");
                if (!fs::exists(original)) continue;  // a name LibreOffice writes otherwise
                ++compared;
                EXPECT_EQ(readBytes((lo / "out" / ("saved-" + n + "-" + title + ".csv")).string()),
                          readBytes(original.string()))
                    << "LibreOffice sees other values in " << title << " of " << sample[i]->what;
            }
        }
        EXPECT_GE(compared, 4 / kEveryNth) << "LibreOffice converted too little of the sample";
    }

    std::cout << books.size() << " workbooks, " << runs << " runs (" << runSeconds << " s), "
              << saved.size() + readByUs << " workbooks saved, " << readByUs << " of them read back by our reader alone, "
              << saved.size() << " checked by Python (" << deep << " opened by openpyxl, the others inflated): " << ok
              << " passed, " << skipped
              << " whose original openpyxl cannot read either; "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
    for (const auto& [tool, outcomes] : tally) {
        std::cout << "  " << tool << ":";
        for (const auto& [outcome, n] : outcomes) std::cout << " " << outcome << " " << n << ";";
        std::cout << " " << seconds[tool] << " s\n";
    }
    keepRuns();
}

}  // namespace
}  // namespace tv::test
