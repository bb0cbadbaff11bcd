// sheetdump FILE: every sheet, merged range and non-empty cell of a workbook as
// the reader sees it, one tab-separated line each, for comparing our reader
// with outside readers.
//   sheet<TAB>NAME<TAB>ROWS<TAB>COLS
//   merged<TAB>FIRSTROW<TAB>ENDROW<TAB>FIRSTCOL<TAB>ENDCOL
//   cell<TAB>ROW<TAB>COL<TAB>KIND<TAB>TEXT
// On a file it cannot read: error<TAB>MESSAGE, exit status 1.
#include <cstdio>
#include <iostream>
#include <string>

#include "formats/workbook.h"
#include "sources/cell_text.h"

namespace {

// Keeps each record on one line with its fields apart: tab and line feed become a backslash and a
// letter. The backslash is doubled as well, so a real tab and a cell that literally holds
// backslash-t stay different in the output.
std::string escaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

int dump(const std::string& path) {
    std::unique_ptr<tv::formats::Workbook> book;
    try {
        book = tv::formats::Workbook::open(path);
    } catch (const std::exception& e) {
        // The error record goes to standard output like the data records, so whoever compares the
        // output reads one stream.
        std::cout << "error\t" << escaped(e.what()) << "\n";
        return 1;
    }
    std::string out;
    for (size_t i = 0; i < book->sheetCount(); ++i) {
        const auto& sheet = book->sheet(i);
        out += "sheet\t" + escaped(sheet.name()) + "\t" + std::to_string(sheet.rows()) + "\t" +
               std::to_string(sheet.cols()) + "\n";
        for (const auto& m : sheet.merged())
            out += "merged\t" + std::to_string(m.firstRow) + "\t" + std::to_string(m.endRow) +
                   "\t" + std::to_string(m.firstCol) + "\t" + std::to_string(m.endCol) + "\n";
        sheet.forEachCell([&](uint32_t r, uint32_t c, const tv::formats::CellValue& v) {
            out += "cell\t" + std::to_string(r) + "\t" + std::to_string(c) + "\t" +
                   tv::formats::cellKindName(v.kind) + "\t" + escaped(tv::cellText(v)) + "\n";
            // Once the buffer passes 1 << 20 = 1048576 bytes it is written and emptied, so a large
            // sheet does not pile up in memory. The remainder goes out after the last sheet.
            if (out.size() > (1 << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        });
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

// Defined with the workbook editor (devtools/resave.cpp, devtools/edit.cpp).
int resaveMain(const std::string& out, const std::string& in) __attribute__((weak));
// Being weak, both names are null when no definition is linked in; main tests them before calling.
int editMain(int argc, char** argv) __attribute__((weak));

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // If resaveMain is null, the call falls through to the usage message, because argc is 4 and
    // not 2.
    if (argc == 4 && std::string(argv[1]) == "--resave" && resaveMain)
        return resaveMain(argv[2], argv[3]);
    // With argc exactly 4 there are no operations, and the file is just opened and saved.
    if (argc >= 4 && std::string(argv[1]) == "--edit" && editMain) return editMain(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: sheetdump FILE | sheetdump --resave OUT FILE | sheetdump --edit OUT FILE OP...\n";
        return 2;
    }
    return dump(argv[1]);
}
