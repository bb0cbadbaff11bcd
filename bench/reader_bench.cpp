// Reader benchmark: opens a workbook and forms the cell text of every cell, or
// (--floor) merely inflates the parts the reader reads, for the ratio.
// Prints: processor seconds, peak resident memory in MB, cells, inflated sheet
// XML in MB, bytes of text formed, wall seconds.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "formats/mapped_file.h"
#include "formats/workbook.h"
#include "formats/zip/zip_reader.h"
#include "sources/cell_text.h"

namespace {

// Processor time of this process: steadier than wall time on a shared machine,
// and the same thing for a single-threaded job.
double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double peakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reader_bench --read|--floor|--open|--sheet=N FILE\n");
        return 2;
    }
    std::string mode = argv[1], path = argv[2];
    double cpuStart = cpuSeconds();
    auto start = std::chrono::steady_clock::now();
    size_t cells = 0, textBytes = 0;
    double sheetMb = 0;
    if (mode == "--floor") {
        tv::formats::MappedFile file(path);
        tv::zip::ZipReader zip(file.data(), file.size());
        for (const auto& e : zip.entries()) {
            if (e.name.rfind("xl/", 0) != 0 || e.name.find(".xml") == std::string::npos) continue;
            std::string part = zip.read(e);
            textBytes += part.size();
            if (e.name.rfind("xl/worksheets/", 0) == 0) sheetMb += double(part.size()) / 1048576.0;
        }
    } else if (mode.rfind("--sheet=", 0) == 0) {
        // As the slots open a workbook: its large sheets are read when asked
        // for; then sheet N is asked for (the time of that read is in the wall
        // seconds, which count both cores' work once).
        auto book = tv::formats::Workbook::open(path, tv::formats::Workbook::SheetLoading::WhenNeeded);
        cells = book->sheet(std::stoul(mode.substr(8))).rows();
    } else if (mode == "--open") {
        auto book = tv::formats::Workbook::open(path);
        for (size_t i = 0; i < book->sheetCount(); ++i) cells += book->sheet(i).rows();
    } else {
        auto book = tv::formats::Workbook::open(path);
        for (size_t i = 0; i < book->sheetCount(); ++i) {
            book->sheet(i).forEachCell([&](uint32_t, uint32_t, const tv::formats::CellValue& v) {
                textBytes += tv::cellText(v).size();
                ++cells;
            });
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %.1f %zu %.1f %zu %.3f\n", cpuSeconds() - cpuStart, peakMb(), cells, sheetMb,
                textBytes, seconds);
    return 0;
}
