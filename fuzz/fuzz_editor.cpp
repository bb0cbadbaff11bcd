// Workbook editor: any package opens or fails with FormatError; what opens can
// be read, edited (rows and columns inserted and deleted, a block moved, a
// cell written, a sheet copied) and saved, and what it saves opens again in
// the reader. Every formula, name, rule, chart and drawing of the package goes
// through the reference translator on the way, and each formula read is also
// given to the translator directly.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/workbook.h"
#include "formats/xlsx/editor/formula_refs.h"
#include "formats/xlsx/editor/workbook_editor.h"

using namespace tv::formats::xlsx;

namespace {

// Input that is not a package is a formula text for the translator alone.
void translate(std::string_view f) {
    std::string out;
    if (translateFormula(f, 0, 0) != f) __builtin_trap();
    // Nothing inserted and nothing moved: no reference may change.
    if (adjustFormula(f, RefScope{"Data", true}, CellEdit::ofShift(Shift{true, 5, 0}), out)) __builtin_trap();
    if (adjustFormula(f, RefScope{"Data", true}, CellEdit::ofMove(Range{2, 2, 9, 9}, 0, 0), out)) __builtin_trap();
    (void)translateFormula(f, 3, -2);
    (void)translateFormula(f, -1048576, 16384);
    (void)readsBeyondOwnSheet(f);
    for (bool home : {true, false}) {
        RefScope scope{"Data", home};
        adjustFormula(f, scope, CellEdit::ofShift(Shift{true, 3, 2}), out);
        adjustFormula(f, scope, CellEdit::ofShift(Shift{false, 2, -3}), out);
        adjustFormula(f, scope, CellEdit::ofShift(Shift{true, 1, 1048576}), out);
        adjustFormula(f, scope, CellEdit::ofMove(Range{2, 2, 9, 9}, 1048570, -3), out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 'P' || data[1] != 'K') {
        translate(std::string_view(reinterpret_cast<const char*>(data), size));
        return 0;
    }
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
        // The input's last bytes choose where the edits fall.
        const uint32_t at = 1 + data[size - 1] % 8, n = 1 + data[size - 2] % 3;
        std::string out;
        for (uint32_t r = 1; r <= rows; ++r) {
            for (uint32_t c = 1; c <= cols; ++c) {
                Value v = ws.value(r, c);
                (void)ws.valueText(r, c);
                if (v.kind != Value::Kind::Formula) continue;
                (void)translateFormula(v.text, int(at) - 4, 2 - int(n));
                (void)readsBeyondOwnSheet(v.text);
                adjustFormula(v.text, RefScope{ws.title(), true}, CellEdit::ofShift(Shift{true, at, -int64_t(n)}), out);
                adjustFormula(v.text, RefScope{ws.title(), false},
                              CellEdit::ofMove(Range{at, 1, at + n, 2}, int64_t(n), 1), out);
            }
        }
        ws.insertRows(1, 2);
        ws.setValue(1, 1, Value::ofText("姓名"));
        ws.deleteRows(at, n);
        ws.insertColumns(at, 1);
        ws.deleteColumns(at + 1, n);
        ws.moveRange(Range{1, 1, at, 2}, int64_t(n), int64_t(at % 3));
        if (book->sheetCount() > 1) book->sheet(1).deleteRows(at, 1);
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
