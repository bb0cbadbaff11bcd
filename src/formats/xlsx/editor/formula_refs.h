// Cell references inside formula text, and how they move when a formula is
// read from another cell (Excel stores a shared formula once, in its first
// cell, and every other cell of the group reads it shifted).
#pragma once

#include <string>
#include <string_view>

namespace tv::formats::xlsx {

// The formula text (without the leading "=") as it reads from a cell rowDelta
// rows and colDelta columns away: relative references move, absolute ($)
// parts stay. Handles cells (A1, $A1, A$1, $A$1), ranges (A1:B2), whole
// columns (A:C) and whole rows (1:3), each with or without a sheet prefix
// (Sheet1!, 'My Sheet'!, [1]Sheet1!). A reference that would leave the sheet
// becomes #REF! (its sheet prefix kept). String literals, sheet names,
// function and defined names, numbers, errors and table references are kept
// byte for byte; so is every part of a reference that does not move (a moved
// column is written in upper case).
std::string translateFormula(std::string_view formula, int rowDelta, int colDelta);

}  // namespace tv::formats::xlsx
