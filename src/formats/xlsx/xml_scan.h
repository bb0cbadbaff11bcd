// A small forward-only XML scanner for the large parts of a workbook (sheet
// data, shared strings), where building a tree of millions of nodes would cost
// several times the memory of the text itself. It knows elements, attributes,
// character data, CDATA, comments and processing instructions; a DOCTYPE is
// skipped and no entity beyond the five predefined ones and character
// references is expanded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::formats::xlsx {

class XmlScanner {
public:
    enum class Event { Start, End, Text, Eof };

    explicit XmlScanner(std::string_view xml) : s_(xml) {}

    // Moves to the next event. An empty element (<a/>) gives Start then End.
    Event next();

    // For Start and End: the element name without its namespace prefix.
    std::string_view name() const { return name_; }
    // For Start: the value of an attribute (matched on its local name),
    // entity-decoded into `out`; false when absent.
    bool attr(std::string_view local, std::string& out) const;
    // For Start: the raw attribute text, undecoded (fast path for numbers and
    // cell references, which never hold entities).
    bool rawAttr(std::string_view local, std::string_view& out) const;
    // For Start: calls f(localName, rawValue) for every attribute.
    template <class F>
    void forEachAttr(F&& f) const {
        for (const auto& a : attrs_) f(a.name, a.value);
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // For Text: append the decoded character data to `out`.
    void appendText(std::string& out) const;
    std::string_view rawText() const { return text_; }
    bool textIsCdata() const { return cdata_; }

    // Shortcuts for the few shapes that make up most of a large sheet. Each
    // consumes its shape only when the input continues with it exactly (no
    // prefix, no attributes) and otherwise leaves the scanner as it was, so
    // next() goes on with the general case.
    // <name>
    bool takeStartTag(std::string_view name);
    // </name>
    bool takeEndTag(std::string_view name);
    // <name>raw text</name>, the text without markup: gives the raw text.
    bool takeTextElement(std::string_view name, std::string_view& raw);

    // Byte offset of the scanner, for error messages.
    size_t offset() const { return pos_; }

private:
    std::string_view s_;
    size_t pos_ = 0;
    std::string_view name_;
    struct Attr {
        std::string_view name;  // local name
        std::string_view value;  // raw
    };
    std::vector<Attr> attrs_;  // of the current start tag; namespace declarations left out
    std::string_view text_;
    bool cdata_ = false;
    bool pendingEnd_ = false;
};

// Decodes the five predefined entities and character references, and turns
// CR LF and lone CR into LF as XML requires. Unknown entities stay as written.
void appendDecoded(std::string_view raw, std::string& out);

// Turns the _xHHHH_ escapes that OOXML uses for characters XML cannot carry
// back into those characters (_x005F_ escapes the underscore itself).
void unescapeOoxml(std::string& s);

}  // namespace tv::formats::xlsx
