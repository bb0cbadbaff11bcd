// Finding elements and attributes of a pugixml tree by local name, whatever
// namespace prefix a writer chose.
#pragma once

#include <pugixml.hpp>

#include <string_view>
#include <vector>

namespace tv::formats::xml {

// "x:sheet" -> "sheet".
inline std::string_view localName(const char* qname) {
    std::string_view n(qname);
    size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

inline pugi::xml_node firstNamed(pugi::xml_node parent, std::string_view local) {
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local) return c;
    return {};
}

inline std::vector<pugi::xml_node> childrenNamed(pugi::xml_node parent, std::string_view local) {
    std::vector<pugi::xml_node> out;
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local) out.push_back(c);
    return out;
}

// Calls f(node) for every element below `root` whose local name is `local`,
// without looking inside those elements. f may change the element's text and
// attributes but not remove it.
template <class F>
void forEachDescendantNamed(pugi::xml_node root, std::string_view local, F&& f) {
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        auto n = stack.back();
        stack.pop_back();
        for (auto c = n.last_child(); c; c = c.previous_sibling()) {
            if (c.type() != pugi::node_element) continue;
            if (localName(c.name()) == local)
                f(c);
            else
                stack.push_back(c);
        }
    }
}

// The value of the attribute with that local name, or nullptr; namespace
// declarations are not attributes here.
inline const char* attrNamed(pugi::xml_node node, std::string_view local) {
    for (auto a : node.attributes())
        if (localName(a.name()) == local && std::string_view(a.name()).substr(0, 5) != "xmlns")
            return a.value();
    return nullptr;
}

}  // namespace tv::formats::xml
