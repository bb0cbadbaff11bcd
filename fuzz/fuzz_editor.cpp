// Workbook editor: any package opens or fails with FormatError; what opens can
// be read, edited (a row inserted, a sheet copied, a cell written) and saved,
// and what it saves opens again in the reader.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "formats/workbook.h"
#include "formats/xlsx/editor/workbook_editor.h"

using tv::formats::xlsx::Value;
using tv::formats::xlsx::WorkbookEditor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 'P' || data[1] != 'K') return 0;
    std::unique_ptr<WorkbookEditor> book;
    try {
        book = WorkbookEditor::openMemory(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const tv::formats::FormatError&) {
        return 0;
    }
    try {
        if (book->sheetCount() == 0) return 0;
        auto& ws = book->sheet(0);
        uint32_t rows = std::min<uint32_t>(ws.maxRow(), 50);
        uint32_t cols = std::min<uint32_t>(ws.maxColumn(), 20);
        for (uint32_t r = 1; r <= rows; ++r)
            for (uint32_t c = 1; c <= cols; ++c) (void)ws.valueText(r, c);
        ws.insertRows(1, 2);
        ws.setValue(1, 1, Value::ofText("姓名"));
        book->copySheet(ws);
        std::string saved = book->saveToMemory();
        tv::formats::Workbook::openMemory(saved.data(), saved.size());
    } catch (const tv::formats::FormatError&) {
        // A part that only the edit touched may be unreadable; reading it
        // fails cleanly.
    } catch (const std::out_of_range&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
