// Editor benchmark. One measurement per process (peak memory is the process's):
//   editor_bench --resave IN OUT   load and save unchanged
//   editor_bench --match IN OUT    load, copy the first sheet, write one text
//                                  column into the copy for every row, save
//   editor_bench --floor IN OUT    deflate, at the editor's level, the parts of
//                                  OUT that differ from IN (the deflate floor)
//   editor_bench --copy IN OUT     copy the file
//   editor_bench --refs IN OUT     load, delete 1,000 rows of the first sheet
//                                  in 10 blocks of 100 spread over it (every
//                                  reference follows), save
//   editor_bench --insert IN OUT   load, insert a blank row before every other
//                                  row of the first sheet from row 2 on, as
//                                  批量插入空行 does with 2, 2, 1 (one edit of
//                                  all the groups), save
// Prints: wall seconds, peak resident memory in MB, and for --resave/--match
// the inflated size in MB of the first sheet's XML. --refs prints instead:
// seconds in all, seconds of the 10 deletions, formulas of the sheet; --insert
// prints processor seconds in all and of the insertion, formulas, groups, peak MB.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/mapped_file.h"
#include "formats/xlsx/editor/workbook_editor.h"
#include "formats/zip/zip_reader.h"
#include "formats/zip/zip_writer.h"

namespace {

double peakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// Processor seconds of the process, which a machine busy with other work
// does not stretch.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double sheetXmlMb(const std::string& path) {
    tv::formats::MappedFile f(path);
    tv::zip::ZipReader z(f.data(), f.size());
    const auto* e = z.find("xl/worksheets/sheet1.xml");
    return e ? double(e->uncompressedSize) / (1 << 20) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: editor_bench --resave|--match|--floor|--copy|--refs|--insert IN OUT\n");
        return 2;
    }
    std::string mode = argv[1], in = argv[2], out = argv[3];
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    try {
        if (mode == "--resave") {
            tv::formats::xlsx::WorkbookEditor::open(in)->save(out);
        } else if (mode == "--match") {
            auto book = tv::formats::xlsx::WorkbookEditor::open(in);
            auto& copy = book->copySheet(book->sheet(0));
            copy.setTitle("数据匹配后的【Sheet1】(1)");
            uint32_t rows = copy.maxRow();
            uint32_t col = copy.maxColumn() + 1;
            for (uint32_t r = 1; r <= rows; ++r) copy.setText(r, col, "匹配结果" + std::to_string(r));
            book->setActiveSheet(copy);
            book->save(out);
        } else if (mode == "--floor") {
            tv::formats::MappedFile a(in), b(out);
            tv::zip::ZipReader za(a.data(), a.size()), zb(b.data(), b.size());
            std::map<std::string, std::string> inflated;
            for (const auto& e : zb.entries()) {
                const auto* o = za.find(e.name);
                if (o && za.rawData(*o) == zb.rawData(e)) continue;
                inflated[e.name] = zb.read(e);
            }
            t0 = clock::now();
            size_t total = 0;
            for (auto& [name, bytes] : inflated) total += tv::zip::deflateBytes(bytes).size();
            std::fprintf(stderr, "floor: %zu parts, %zu compressed bytes\n", inflated.size(), total);
        } else if (mode == "--refs") {
            auto book = tv::formats::xlsx::WorkbookEditor::open(in);
            auto& ws = book->sheet(0);
            const uint32_t rows = ws.maxRow();
            size_t formulas = 0;
            for (const auto& row : ws.data().rows())
                for (const auto& c : row.cells)
                    formulas += c.type() == tv::formats::xlsx::CellType::Complex;
            auto e0 = clock::now();
            for (uint32_t k = 0; k < 10; ++k) ws.deleteRows(2 + k * (rows / 10 - 100), 100);
            double edits = std::chrono::duration<double>(clock::now() - e0).count();
            book->save(out);
            double secs = std::chrono::duration<double>(clock::now() - t0).count();
            std::printf("%.3f %.3f %zu %.1f\n", secs, edits, formulas, peakMb());
            return 0;
        } else if (mode == "--insert") {
            auto book = tv::formats::xlsx::WorkbookEditor::open(in);
            auto& ws = book->sheet(0);
            const uint32_t rows = ws.maxRow();
            size_t formulas = 0;
            for (const auto& row : ws.data().rows())
                for (const auto& c : row.cells)
                    formulas += c.type() == tv::formats::xlsx::CellType::Complex;
            std::vector<tv::formats::xlsx::RowRun> groups;
            for (uint32_t r = 2; r <= rows; r += 2) groups.push_back({r, 1});
            const double e0 = cpuSeconds();
            ws.insertRowSet(groups);
            const double edit = cpuSeconds() - e0;
            book->save(out);
            const double secs = cpuSeconds();
            std::printf("%.3f %.3f %zu %zu %.1f\n", secs, edit, formulas, groups.size(), peakMb());
            return 0;
        } else if (mode == "--copy") {
            std::filesystem::copy_file(in, out, std::filesystem::copy_options::overwrite_existing);
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    double secs = std::chrono::duration<double>(clock::now() - t0).count();
    std::printf("%.3f %.1f %.1f\n", secs, peakMb(), mode == "--floor" || mode == "--copy" ? 0.0 : sheetXmlMb(in));
    return 0;
}
