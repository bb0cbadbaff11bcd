/*
 * Walks XML text once from front to back and hands it out as events, without building a tree.
 * next() moves a single offset, and names, attribute values and text are views into the input, so
 * the input must outlive them. The take shortcuts move the same offset but leave name, attributes
 * and text as the last next() set them. Entities are decoded only when attr() or appendText()
 * copies into a string. Malformed markup met by next() throws FormatError, but whether end tags
 * match their start tags is left to the caller.
 */
#include "formats/xlsx/xml_scan.h"

#include <algorithm>
#include <cstring>

#include "formats/utf8.h"
#include "formats/workbook.h"

namespace tv::formats::xlsx {

namespace {

// Cuts at the first colon, so "x:row" gives "row"; a name without a colon comes back whole.
std::string_view localOf(std::string_view qname) {
    for (size_t i = 0; i < qname.size(); ++i)
        if (qname[i] == ':') return qname.substr(i + 1);
    return qname;
}

[[noreturn]] void broken(const char* what) {
    throw FormatError(std::string("XML 内容已损坏：") + what);
}

// The position of the first c at or after from, or s.size(). Most searches in
// sheet XML end within a few bytes, where a plain loop beats a library call.
inline size_t findChar(std::string_view s, size_t from, char c) {
    size_t end = std::min(s.size(), from + 32);
    for (size_t i = from; i < end; ++i)
        if (s[i] == c) return i;
    // A start at or past the end also leaves here: the loop does not run and s.size() comes back,
    // which callers read as "not found".
    if (end == s.size()) return s.size();
    const void* p = std::memchr(s.data() + end, c, s.size() - end);
    return p ? size_t(static_cast<const char*>(p) - s.data()) : s.size();
}

}  // namespace

void appendDecoded(std::string_view raw, std::string& out) {
    size_t i = 0;
    while (i < raw.size()) {
        size_t special = i;
        while (special < raw.size() && raw[special] != '&' && raw[special] != '\r') ++special;
        out.append(raw.data() + i, special - i);
        i = special;
        if (i >= raw.size()) break;
        if (raw[i] == '\r') {
            out += '\n';
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        // An entity is short and holds no '&': its ';' is looked for within a
        // few bytes only, so that a run of bare '&' costs its length alone.
        size_t semi = i + 1;
        while (semi < raw.size() && semi - i <= 12 && raw[semi] != ';' && raw[semi] != '&') ++semi;
        // The ';' may stand at most 12 bytes after the '&'. Otherwise the '&' goes out as itself
        // and reading resumes one byte on, so "a&b&lt;" still gives "a&b<".
        if (semi >= raw.size() || raw[semi] != ';' || semi - i > 12) {
            out += '&';
            ++i;
            continue;
        }
        std::string_view ent = raw.substr(i + 1, semi - i - 1);
        if (ent == "lt") out += '<';
        else if (ent == "gt") out += '>';
        else if (ent == "amp") out += '&';
        else if (ent == "quot") out += '"';
        else if (ent == "apos") out += '\'';
        else if (ent.size() >= 2 && ent[0] == '#') {
            char32_t c = 0;
            bool ok = true;
            bool hex = ent[1] == 'x' || ent[1] == 'X';
            for (size_t k = hex ? 2 : 1; k < ent.size(); ++k) {
                char d = ent[k];
                int v;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                else { ok = false; break; }
                c = c * (hex ? 16 : 10) + char32_t(v);
                // Testing after each digit also keeps c from overflowing: it is at most 0x10FFFF
                // before the next multiplication, however many digits follow.
                if (c > 0x10FFFF) { ok = false; break; }
            }
            // "&#x;" has no digits and stays as written, like a reference with a bad digit or too
            // large a value.
            if (!ok || ent.size() == (hex ? 2u : 1u)) {
                out.append(raw.data() + i, semi - i + 1);
            } else {
                appendUtf8(out, c);
            }
        } else {
            out.append(raw.data() + i, semi - i + 1);
        }
        i = semi + 1;
    }
}

void unescapeOoxml(std::string& s) {
    size_t at = s.find("_x");
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (at != std::string::npos) {
        out.append(s, i, at - i);
        // An escape is seven bytes: "_x", four hex digits, "_". For "_x0041_" the digits add up to
        // 0x41, which is 'A'.
        bool ok = at + 7 <= s.size() && s[at + 6] == '_';
        char32_t c = 0;
        for (size_t k = at + 2; ok && k < at + 6; ++k) {
            char d = s[k];
            int v;
            if (d >= '0' && d <= '9') v = d - '0';
            else if (d >= 'a' && d <= 'f') v = d - 'a' + 10;
            else if (d >= 'A' && d <= 'F') v = d - 'A' + 10;
            else { ok = false; break; }
            c = c * 16 + char32_t(v);
        }
        if (ok) {
            appendUtf8(out, c);
            // Reading resumes behind the closing underscore, so decoded output is not decoded
            // again: "_x005F_x0041_" gives the literal text "_x0041_".
            i = at + 7;
        } else {
            // Only the underscore is passed over, as a real escape may begin inside the failed
            // one: "_x_x0041_" gives "_xA".
            out += '_';
            i = at + 1;
        }
        at = s.find("_x", i);
    }
    out.append(s, i, std::string::npos);
    s.swap(out);
}

XmlScanner::Event XmlScanner::next() {
    // Second half of an empty element: name_ still holds the name its start tag set, so End
    // reports the same one.
    if (pendingEnd_) {
        pendingEnd_ = false;
        return Event::End;
    }
    for (;;) {
        if (pos_ >= s_.size()) return Event::Eof;
        if (s_[pos_] != '<') {
            // Text stops at any '<', so a comment or CDATA section splits it. One element's
            // characters can arrive as several Text events, which the caller has to join.
            size_t end = findChar(s_, pos_, '<');
            text_ = s_.substr(pos_, end - pos_);
            cdata_ = false;
            pos_ = end;
            return Event::Text;
        }
        // s_[pos_] == '<'
        if (pos_ + 1 >= s_.size()) broken("意外结束");
        char c = s_[pos_ + 1];
        if (c == '?') {
            size_t end = s_.find("?>", pos_ + 2);
            if (end == std::string_view::npos) broken("处理指令未结束");
            pos_ = end + 2;
            continue;
        }
        if (c == '!') {
            if (s_.compare(pos_, 4, "<!--") == 0) {
                size_t end = s_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) broken("注释未结束");
                pos_ = end + 3;
                continue;
            }
            if (s_.compare(pos_, 9, "<![CDATA[") == 0) {
                size_t end = s_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) broken("CDATA 未结束");
                text_ = s_.substr(pos_ + 9, end - pos_ - 9);
                cdata_ = true;
                pos_ = end + 3;
                return Event::Text;
            }
            // DOCTYPE and other declarations: skipped, including an internal
            // subset in brackets. Nothing in it is used.
            size_t i = pos_ + 2;
            // A '>' inside the brackets does not end the declaration: in <!DOCTYPE a [<!ENTITY b
            // "c">]> the first '>' is met at depth 1 and only the last at depth 0.
            int depth = 0;
            for (; i < s_.size(); ++i) {
                if (s_[i] == '[') ++depth;
                else if (s_[i] == ']') --depth;
                else if (s_[i] == '>' && depth <= 0) break;
            }
            if (i >= s_.size()) broken("声明未结束");
            pos_ = i + 1;
            continue;
        }
        if (c == '/') {
            size_t gt = findChar(s_, pos_ + 2, '>');
            if (gt >= s_.size()) broken("结束标记未结束");
            std::string_view qn = s_.substr(pos_ + 2, gt - pos_ - 2);
            while (!qn.empty() && isSpace(qn.back())) qn.remove_suffix(1);
            name_ = localOf(qn);
            pos_ = gt + 1;
            return Event::End;
        }
        // Start tag: its name, then its attributes up to '>' or '/>'.
        size_t i = pos_ + 1;
        size_t nameEnd = i;
        while (nameEnd < s_.size() && !isSpace(s_[nameEnd]) && s_[nameEnd] != '>' &&
               s_[nameEnd] != '/')
            ++nameEnd;
        name_ = localOf(s_.substr(i, nameEnd - i));
        attrs_.clear();
        size_t j = nameEnd;
        for (;;) {
            while (j < s_.size() && isSpace(s_[j])) ++j;
            if (j >= s_.size()) broken("开始标记未结束");
            char d = s_[j];
            if (d == '>') {
                pendingEnd_ = false;
                break;
            }
            if (d == '/') {
                if (j + 1 >= s_.size() || s_[j + 1] != '>') broken("开始标记无效");
                pendingEnd_ = true;
                // Steps onto the '>', so that both ways out of the loop leave j there and pos_
                // ends up just behind the tag.
                ++j;
                break;
            }
            size_t an = j;
            while (j < s_.size() && s_[j] != '=' && !isSpace(s_[j]) && s_[j] != '>') ++j;
            std::string_view qn = s_.substr(an, j - an);
            while (j < s_.size() && isSpace(s_[j])) ++j;
            if (j >= s_.size() || s_[j] != '=') broken("属性无效");
            ++j;
            while (j < s_.size() && isSpace(s_[j])) ++j;
            if (j >= s_.size() || (s_[j] != '"' && s_[j] != '\'')) broken("属性值无效");
            // The value runs to the same kind of quote that opened it, so it may hold the other
            // kind, and a '>' as well.
            size_t end = findChar(s_, j + 1, s_[j]);
            if (end >= s_.size()) broken("属性值未结束");
            // Without this test xmlns:r="..." would be stored under the local name "r" and could
            // be taken for a real attribute r. The test of the first character spares most names
            // the comparison.
            bool declaration = qn.size() >= 5 && qn[0] == 'x' && qn.substr(0, 5) == "xmlns";
            if (!declaration) attrs_.push_back({localOf(qn), s_.substr(j + 1, end - j - 1)});
            j = end + 1;
        }
        pos_ = j + 1;
        return Event::Start;
    }
}

namespace {

// Whether s holds word at `at` (words here are one or two letters: a loop
// beats a library call).
bool holdsAt(std::string_view s, size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (s[at + i] != word[i]) return false;
    return true;
}

}  // namespace

bool XmlScanner::takeStartTag(std::string_view name) {
    size_t n = name.size();
    // While an End is still owed for an empty element the shortcut must refuse, or that End would
    // come after markup that follows it. The length test comes before any read of s_, so a scanner
    // at the end of input just gets false.
    if (pendingEnd_ || pos_ + n + 2 > s_.size() || s_[pos_] != '<' ||
        !holdsAt(s_, pos_ + 1, name) || s_[pos_ + 1 + n] != '>')
        return false;
    pos_ += n + 2;
    return true;
}

bool XmlScanner::takeEndTag(std::string_view name) {
    size_t n = name.size();
    if (pendingEnd_ || pos_ + n + 3 > s_.size() || s_[pos_] != '<' || s_[pos_ + 1] != '/' ||
        !holdsAt(s_, pos_ + 2, name) || s_[pos_ + 2 + n] != '>')
        return false;
    pos_ += n + 3;
    return true;
}

bool XmlScanner::takeTextElement(std::string_view name, std::string_view& raw) {
    size_t start = pos_;
    if (!takeStartTag(name)) return false;
    // For <v>12</v> the text ends at the next '<' and raw becomes "12"; <v></v> succeeds with
    // empty text. If that '<' opens anything but the matching end tag, such as a child or CDATA,
    // the offset goes back before the start tag and raw is left alone.
    size_t end = findChar(s_, pos_, '<');
    size_t textStart = pos_;
    pos_ = end;
    if (!takeEndTag(name)) {
        pos_ = start;
        return false;
    }
    raw = s_.substr(textStart, end - textStart);
    return true;
}

bool XmlScanner::rawAttr(std::string_view local, std::string_view& out) const {
    bool found = false;
    forEachAttr([&](std::string_view name, std::string_view value) {
        // The first match wins when two prefixes share a local name; out is not touched when there
        // is none.
        if (!found && name == local) {
            out = value;
            found = true;
        }
    });
    return found;
}

bool XmlScanner::attr(std::string_view local, std::string& out) const {
    std::string_view raw;
    if (!rawAttr(local, raw)) return false;
    out.clear();
    appendDecoded(raw, out);
    return true;
}

void XmlScanner::appendText(std::string& out) const {
    // CDATA is copied as it stands: "&amp;" in it remains five characters, and carriage returns
    // are kept.
    if (cdata_) out.append(text_);
    else appendDecoded(text_, out);
}

}  // namespace tv::formats::xlsx
