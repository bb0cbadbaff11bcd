// xls reader: any input opens or fails with FormatError; every cell's text forms.
// Inputs that start with the compound-file signature go through the whole
// reader; others are taken as a bare BIFF stream, so that mutations reach the
// records directly instead of mostly breaking the container.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "formats/workbook.h"
#include "sources/cell_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        std::unique_ptr<tv::formats::Workbook> book;
        if (size >= 8 && data[0] == 0xD0 && data[1] == 0xCF) {
            book = tv::formats::Workbook::openMemory(data, size);
        } else {
            book = std::make_unique<tv::formats::Workbook>();
            tv::formats::loadXls(*book, data, size);
        }
        for (size_t i = 0; i < book->sheetCount(); ++i) {
            const auto& sheet = book->sheet(i);
            sheet.forEachCell(
                [](uint32_t, uint32_t, const tv::formats::CellValue& v) { (void)tv::cellText(v); });
            if (sheet.rows() > 0 && sheet.cols() > 0)
                (void)sheet.cell(sheet.rows() - 1, sheet.cols() - 1);
        }
    } catch (const tv::formats::FormatError&) {
    } catch (const std::bad_alloc&) {
        __builtin_trap();  // an allocation the file's size does not justify
    }
    return 0;
}
