// Inner workings of the .xlsx reader that its tests look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tv::formats::xlsx {

// A sheet part of at least this many bytes of XML is read as two halves on
// two threads when no other sheet is being read beside it (32 MiB unless set
// otherwise; tests lower it to read small sheets in halves).
void setHalvesFrom(uint64_t bytes);
uint64_t halvesFrom();

// Where sheet XML is cut in two: the offset of the first row start tag (with
// the prefix of the sheet's sheetData, if any) after the middle of `xml`.
// npos when there is none, or when that row does not give its number (rows
// without one follow the row before, which only the first half knows).
size_t halfwaySplit(std::string_view xml);

}  // namespace tv::formats::xlsx
