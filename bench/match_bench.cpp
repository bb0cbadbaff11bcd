// Match benchmark. One measurement per process (peak memory is the process's):
//   match_bench --match TABLE1 TABLE2 OUT   copies TABLE2 to OUT, opens both
//       tables into the slots as a user would, then times the match run from
//       the button press to the saved file read back into the slots (opening
//       the result in the spreadsheet program is left out)
//   match_bench --floor TABLE1 TABLE2 OUT   inflates both input sheet parts and
//       deflates the result sheet's part of OUT at level 1, single-threaded
//   match_bench --check TABLE1 TABLE2 OUT   the check every save makes of the
//       parts it put together (here OUT's sheet parts: the result sheet made
//       in pieces, table 2's sheet behind a new head), single-threaded
// Prints: seconds and peak resident memory in MB.
#include <sys/resource.h>

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/PyWinDesign.h"
#include "app/memory_window.h"
#include "formats/mapped_file.h"
#include "formats/zip/part_check.h"
#include "formats/zip/zip_reader.h"
#include "platform/large_pages.h"
#include "platform/opener.h"
#include "sources/TwoDatainListBox.h"

namespace {

double peakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

using Clock = std::chrono::steady_clock;

double runMatch(const std::string& t1, const std::string& t2, const std::string& out) {
    std::filesystem::copy_file(t2, out, std::filesystem::copy_options::overwrite_existing);
    tv::platform::setLauncher([](tv::platform::ProgramKind, const std::string&) { return true; });
    tv::test::MemoryWindow window;
    double clock = 1000;
    tv::PyWinDesign app(window, [&clock] { return clock; }, [](const std::string&) {});
    tv::TwoDatainListBox pairs(app, 10);
    app.Twodatainlistbox = &pairs;
    clock += 1;
    window.answer(t1);
    app.openFile1();
    clock += 1;
    window.answer(out);
    app.openFile2();
    clock += 1;
    // 学号 joins; 姓名 is the second key; three fields appended; 成绩 checked.
    window.setComboCurrent("Combobox1_2", 2);
    window.setComboCurrent("Combobox2_2", 2);
    window.selectListLines("Listbox_display1", {4, 6, 7});
    pairs.additem(1, 5);
    pairs.additem(2, 2);
    app.running_signal = true;
    const auto t0 = Clock::now();
    // The progress texts with their times, for a look at where the time goes.
    window.onCaption = [&](const std::string& widget) {
        if (widget == "statusbar_bottom3")
            std::fprintf(stderr, "%7.3f %s\n", std::chrono::duration<double>(Clock::now() - t0).count(),
                         window.caption(widget).c_str());
    };
    app.mainProcess();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    if (window.boxes.empty() || window.boxes.back().title != "提醒") {
        std::fprintf(stderr, "the run did not finish: %s\n",
                     window.boxes.empty() ? "no box" : window.boxes.back().text.c_str());
        std::exit(1);
    }
    std::fprintf(stderr, "%s\n", window.boxes.back().text.c_str());
    return secs;
}

double floorTime(const std::string& t1, const std::string& t2, const std::string& out) {
    tv::formats::MappedFile a(t1), b(t2), c(out);
    tv::zip::ZipReader za(a.data(), a.size()), zb(b.data(), b.size()), zc(c.data(), c.size());
    // The output sheet: the sheet part that table 2's workbook did not have.
    std::vector<std::string> gained;
    for (const auto& e : zc.entries())
        if (e.name.rfind("xl/worksheets/sheet", 0) == 0 && !zb.find(e.name))
            gained.push_back(zc.read(e));
    const auto t0 = Clock::now();
    size_t inflated = za.read(*za.find("xl/worksheets/sheet1.xml")).size() +
                      zb.read(*zb.find("xl/worksheets/sheet1.xml")).size();
    libdeflate_compressor* comp = libdeflate_alloc_compressor(1);
    size_t deflated = 0;
    for (const std::string& part : gained) {
        std::string buf(libdeflate_deflate_compress_bound(comp, part.size()), '\0');
        deflated += libdeflate_deflate_compress(comp, part.data(), part.size(), buf.data(), buf.size());
    }
    libdeflate_free_compressor(comp);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fprintf(stderr, "floor: inflated %zu bytes, deflated %zu parts to %zu bytes\n", inflated,
                 gained.size(), deflated);
    return secs;
}

double checkTime(const std::string& out) {
    tv::formats::MappedFile c(out);
    tv::zip::ZipReader zc(c.data(), c.size());
    std::vector<tv::zip::PackedPart> parts;
    for (const auto& e : zc.entries()) {
        if (e.name.rfind("xl/worksheets/sheet", 0) != 0 || e.method != 8) continue;
        tv::zip::PackedPart p;
        p.bytes = std::string(zc.rawData(e));
        p.crc = e.crc32;
        p.size = e.uncompressedSize;
        p.deflated = true;
        parts.push_back(std::move(p));
    }
    const auto t0 = Clock::now();
    uint64_t bytes = 0;
    for (const auto& p : parts) {
        if (!tv::zip::partInflatesAsDeclared(p)) {
            std::fprintf(stderr, "a part failed its check\n");
            std::exit(1);
        }
        bytes += p.size;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fprintf(stderr, "check: %zu parts, %llu bytes\n", parts.size(),
                 static_cast<unsigned long long>(bytes));
    return secs;
}

}  // namespace

int main(int argc, char** argv) {
    tv::platform::useLargePages(argv);  // as the program does
    if (argc != 5) {
        std::fprintf(stderr, "usage: match_bench --match|--floor|--check TABLE1 TABLE2 OUT\n");
        return 2;
    }
    const std::string mode = argv[1];
    double secs = 0;
    try {
        if (mode == "--match")
            secs = runMatch(argv[2], argv[3], argv[4]);
        else if (mode == "--floor")
            secs = floorTime(argv[2], argv[3], argv[4]);
        else if (mode == "--check")
            secs = checkTime(argv[4]);
        else
            return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    std::printf("%.3f %.1f\n", secs, peakMb());
    return 0;
}
