// The result sheet of a match run: a copy of table 2's sheet inside its own
// workbook, named after the sheet with a running number, with the appended
// and check columns written, the failed rows highlighted and the appended
// columns fitted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/xlsx/editor/workbook_editor.h"
#include "matching/match_index.h"

namespace tv::matching {

// The running number at the end of a result sheet's name: when str1 begins
// with pattern_str and ends with ")", the whole number between its last "("
// and that ")" (digits with an optional sign and blanks around); otherwise -1.
int rematchStr(const std::string& pattern_str, const std::string& str1);

// "数据匹配后的【" + S + "】", S cut to 16 characters and "..." when it has
// more than 19.
std::string resultSheetStem(const std::string& sheetName);

// The name of the next result sheet made from the sheet `sheetName`, given
// the names of the workbook's other sheets: the next running number, a name
// no other sheet has (without regard to case) and at most 31 characters.
std::string resultSheetName(const std::string& sheetName,
                            const std::vector<std::string>& otherNames);

inline constexpr const char* kHighlightStyle = "highlight_field";
inline constexpr const char* kResultComment = "Created By Tallyvine，请查看数据匹配效果。";
inline constexpr const char* kResultCommentAuthor = "corvalen";

// What the result sheet is made of.
struct ResultSheet {
    size_t sheetPosition = 0;  // table 2's sheet among the worksheets
    std::string sheetName;     // its name as chosen
    uint32_t fieldRow = 1;     // N2, counted from 1
    uint32_t columns = 0;      // C, table 2's header texts as last previewed
    std::vector<std::string> appendNames;  // A headers
    std::vector<std::string> judgeNames;   // P headers
    const MatchResults* results = nullptr;
    const std::vector<uint32_t>* errorRows = nullptr;  // reader rows, ascending
};

// Copies the sheet, names it, makes it the active sheet with no tab
// selected, and writes headers, results, highlights and widths. `checkpoint`
// is called once after the copy's name is set, before every result cell and
// once per column of the width pass; it leaves by throwing. `status` shows a
// progress text. Gives the copy. Throws std::out_of_range when the position
// holds no sheet. `madeCopy`: a copy of the sheet made before (see
// copyForResults), used instead of copying again.
formats::xlsx::Worksheet& writeResultSheet(formats::xlsx::WorkbookEditor& book,
                                           const ResultSheet& target,
                                           const std::function<void()>& checkpoint,
                                           const std::function<void(const std::string&)>& status,
                                           formats::xlsx::Worksheet* madeCopy = nullptr);

// Table 2 opened for writing, with the copy of its sheet at `position` that
// will take the results: the long part of writing, which needs none of the
// lookups and may run beside them. Throws what opening throws, and
// std::out_of_range when the position holds no sheet.
struct OpenedForResults {
    std::unique_ptr<formats::xlsx::WorkbookEditor> book;
    formats::xlsx::Worksheet* copy = nullptr;
};
OpenedForResults copyForResults(const std::string& path, size_t position);

}  // namespace tv::matching
