// sheetdump --resave OUT FILE: opens FILE with the workbook editor and saves it
// unchanged to OUT, to check that the editor carries outside files through.
#include <iostream>
#include <string>

#include "formats/xlsx/editor/workbook_editor.h"

int resaveMain(const std::string& out, const std::string& in) {
    try {
        auto book = tv::formats::xlsx::WorkbookEditor::open(in);
        book->save(out);
    } catch (const std::exception& e) {
        std::cout << "error\t" << e.what() << "\n";
        return 1;
    }
    return 0;
}
