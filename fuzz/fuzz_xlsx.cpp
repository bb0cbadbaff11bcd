// xlsx reader: any input opens or fails with FormatError; every cell's text forms.
#include <cstdint>
#include <cstddef>

#include "formats/workbook.h"
#include "formats/xlsx/xml_scan.h"
#include "sources/cell_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The inputs are mostly sheet XML fragments as well as whole packages: feed
    // the scanner directly too, since mutating a deflated package rarely
    // reaches it.
    try {
        tv::formats::xlsx::XmlScanner sc(
            std::string_view(reinterpret_cast<const char*>(data), size));
        std::string out;
        for (auto ev = sc.next(); ev != tv::formats::xlsx::XmlScanner::Event::Eof; ev = sc.next()) {
            if (ev == tv::formats::xlsx::XmlScanner::Event::Start) sc.attr("r", out);
            if (ev == tv::formats::xlsx::XmlScanner::Event::Text) sc.appendText(out);
        }
    } catch (const tv::formats::FormatError&) {
    }
    if (size < 2 || data[0] != 'P' || data[1] != 'K') return 0;
    try {
        auto book = tv::formats::Workbook::openMemory(data, size);
        for (size_t i = 0; i < book->sheetCount(); ++i)
            book->sheet(i).forEachCell([](uint32_t, uint32_t, const tv::formats::CellValue& v) {
                (void)tv::cellText(v);
            });
    } catch (const tv::formats::FormatError&) {
    }
    return 0;
}
