/*
 * Builds and rewrites package part names by string work alone, without looking at whether a part
 * exists. Resolving joins a target to its source's folder and normalizes the path; the reverse
 * direction drops the shared folders and climbs out of the rest.
 */
#include "formats/opc/part_names.h"

#include <vector>

namespace tv::formats::opc {

std::string relsPartOf(std::string_view part) {
    if (part.empty()) return "_rels/.rels";
    size_t slash = part.rfind('/');
    std::string dir = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
    std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    return dir + "_rels/" + file + ".rels";
}

std::string resolve(std::string_view sourcePart, std::string_view target) {
    std::string joined;
    if (!target.empty() && target.front() == '/') {
        joined = std::string(target.substr(1));
    } else {
        size_t slash = sourcePart.rfind('/');
        if (slash != std::string_view::npos) joined = std::string(sourcePart.substr(0, slash + 1));
        joined += target;
    }
    for (char& c : joined)
        if (c == '\\') c = '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        // The last segment has no slash after it and ends with the text; i then becomes size() +
        // 1, which stops the loop.
        if (j == std::string::npos) j = joined.size();
        std::string seg = joined.substr(i, j - i);
        if (seg == "..") {
            // A ".." with no folder left to leave is dropped.
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(std::move(seg));
        }
        i = j + 1;
    }
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

std::string relativeTarget(std::string_view sourcePart, std::string_view part) {
    // Without a slash, npos + 1 wraps to 0 and the folder is empty.
    std::string_view fromDir = sourcePart.substr(0, sourcePart.rfind('/') + 1);
    // Common folder prefix.
    size_t common = 0;
    for (size_t i = 0; i < fromDir.size() && i < part.size(); ++i) {
        if (fromDir[i] != part[i]) break;
        if (fromDir[i] == '/') common = i + 1;
    }
    std::string out;
    // From "xl/worksheets/sheet1.xml" to "xl/drawings/drawing1.xml", common is 3 and "worksheets/"
    // holds one slash, so one "../" is written.
    for (size_t i = common; i < fromDir.size(); ++i)
        if (fromDir[i] == '/') out += "../";
    out += part.substr(common);
    return out;
}

}  // namespace tv::formats::opc
