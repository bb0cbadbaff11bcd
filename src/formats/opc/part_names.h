// Part names of an Office Open XML package: where a part's relationships are
// kept, and how a relationship target reads from the part that holds it.
#pragma once

#include <string>
#include <string_view>

namespace tv::formats::opc {

// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels";
// "" (the package itself) -> "_rels/.rels".
std::string relsPartOf(std::string_view part);
// Resolves a relationship target against the part holding the relationship:
// "worksheets/sheet1.xml" from "xl/workbook.xml" -> "xl/worksheets/sheet1.xml";
// absolute targets ("/xl/styles.xml") lose their leading slash; ".." steps up.
std::string resolve(std::string_view sourcePart, std::string_view target);
// The target that `sourcePart` writes for `part` ("../drawings/drawing1.xml").
std::string relativeTarget(std::string_view sourcePart, std::string_view part);

}  // namespace tv::formats::opc
