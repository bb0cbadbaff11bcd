// Part names of an OOXML package: relationship parts and relative targets.
#pragma once

#include <string>
#include <string_view>

namespace tv::formats::xlsx {

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
std::string relsPartFor(std::string_view part);

// Resolves a relationship target against the part that holds the relationship:
// "worksheets/sheet1.xml" from "xl/workbook.xml" -> "xl/worksheets/sheet1.xml";
// absolute targets ("/xl/styles.xml") lose their leading slash; ".." steps up.
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

}  // namespace tv::formats::xlsx
