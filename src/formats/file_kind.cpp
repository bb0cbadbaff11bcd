/*
 * Works out what a file really is when it is not the ZIP archive a workbook or document should be,
 * and words the error for the user. The entry checks look only at the first two bytes; when these
 * are wrong, the content is tried as empty, compound file, PDF and text, in that order. Compound
 * files are told apart by their stream names, text by its opening characters. The expected kind
 * chooses the wording, so one finding gives different advice to someone opening a workbook and
 * someone opening a document.
 */
#include "formats/file_kind.h"

#include "formats/encrypted_error.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "formats/format_error.h"
#include "formats/mapped_file.h"
#include "formats/xls/cfb.h"

namespace tv::formats {

namespace {

// How much of the file's beginning the guesses look at.
constexpr size_t kHead = 4096;

// The beginning of a text file as ASCII, lower case: a UTF-16 file (as
// Excel's "Unicode text" export) taken a character at a time, other
// characters as '?'. Nothing when the bytes are not text.
bool asciiHead(const unsigned char* p, size_t size, std::string& out) {
    size = std::min(size, kHead);
    const bool le = size >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    const bool be = size >= 2 && p[0] == 0xFE && p[1] == 0xFF;
    auto add = [&](unsigned c) {
        out.push_back(c < 0x80 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '?');
    };
    if (le || be) {
        // Both bytes of a unit are joined before the test, so a character above 0x7F becomes one
        // '?'. An odd last byte is left out.
        for (size_t i = 2; i + 1 < size; i += 2) add(le ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1]);
        return true;
    }
    // Skips a UTF-8 byte order mark, which would otherwise stand before the first character and
    // hide a leading angle bracket from textCause.
    size_t start = size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    size_t controls = 0;
    for (size_t i = start; i < size; ++i) {
        const unsigned char c = p[i];
        // Without a UTF-16 mark, a zero byte is taken as the sign of binary data.
        if (c == 0) return false;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) ++controls;
        add(c);
    }
    // Allows one control character in a hundred: a full head of 4096 bytes may hold 40, but not
    // 41.
    return controls * 100 <= out.size();
}

bool contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

std::string textCause(std::string_view head, Expected expected) {
    // Markup may be preceded by blank lines or spaces. A head of nothing but blanks becomes an
    // empty body and ends as plain text.
    const size_t first = head.find_first_not_of(" \t\r\n");
    const std::string_view body = first == std::string_view::npos ? std::string_view{} : head.substr(first);
    const bool workbook = expected == Expected::Workbook;
    if (body.starts_with("<")) {
        // The page test is part of the condition so that an HTML page mentioning this namespace is
        // still reported as a web page. The lower-case literals work because asciiHead has lowered
        // the text.
        if (contains(body, "urn:schemas-microsoft-com:office:spreadsheet") && !contains(body, "<html"))
            return workbook ? "这是Excel 2003 XML表格，不是xlsx或xls工作簿：请先在Excel中另存为.xlsx"
                            : "这是Excel 2003 XML表格，" + std::string(kNotDocument);
        if (contains(body, "<html") || contains(body, "<!doctype html") || contains(body, "<table"))
            return workbook ? "这是网页（HTML）文件，不是Excel工作簿：请先在Excel中打开并另存为.xlsx"
                            : "这是网页（HTML）文件，请先在Word中打开并另存为.docx";
        return std::string("这是XML文本文件，") + (workbook ? kNotWorkbook : kNotDocument);
    }
    if (!workbook) return std::string("这是文本文件，") + kNotDocument;
    // Only the first non-blank line decides: a comma, semicolon or tab in it makes the file CSV.
    const std::string_view line = body.substr(0, body.find('\n'));
    if (line.find_first_of(",;\t") != std::string_view::npos)
        return "这是CSV文本文件，不是Excel工作簿：CSV文件请先在Excel中另存为.xlsx";
    return "这是文本文件，不是Excel工作簿：请先在Excel中打开并另存为.xlsx";
}

}  // namespace

std::string compoundFileCause(const xls::CompoundFile& file, Expected expected) {
    const bool workbook = expected == Expected::Workbook;
    // Office Open XML with an opening password is stored encrypted inside a
    // compound file, a workbook and a document alike.
    if (file.findStream({"EncryptedPackage"})) return workbook ? kEncryptedWorkbook : kEncryptedDocument;
    if (file.findStream({"Workbook", "Book"}))
        return workbook ? "这是xls格式（Excel 97-2003）的工作簿，请先在Excel中另存为.xlsx"
                        : "这是Excel工作簿，" + std::string(kNotDocument);
    if (file.findStream({"WordDocument"}))
        return workbook ? "这是Word文档，" + std::string(kNotWorkbook)
                        : "这是doc格式（Word 97-2003）的文档，请先在Word中另存为.docx";
    if (file.findStream({"PowerPoint Document"}))
        return std::string("这是PowerPoint演示文稿，") + (workbook ? kNotWorkbook : kNotDocument);
    return workbook ? kNotWorkbook : kNotDocument;
}

void expectZipArchive(const void* data, size_t size, Expected expected) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (size < 2 || p[0] != 'P' || p[1] != 'K') {
        std::string cause = foreignContentCause(data, size, expected);
        // The cause comes back as text, so the encrypted case is recognised by its message and
        // thrown as its own type. An encrypted document stays a plain FormatError.
        if (cause == kEncryptedWorkbook) throw EncryptedError();
        throw FormatError(std::move(cause));
    }
}

void expectZipArchiveFile(const std::string& path, Expected expected) {
    std::optional<MappedFile> file;
    try {
        file.emplace(path);
    } catch (const FormatError&) {
        // Returning without an error lets the caller rethrow the failure it already holds.
        return;  // the caller's own open says why
    }
    expectZipArchive(file->data(), file->size(), expected);
}

std::string foreignContentCause(const void* data, size_t size, Expected expected) {
    const auto* p = static_cast<const unsigned char*>(data);
    const bool workbook = expected == Expected::Workbook;
    // Comes first because an empty input would otherwise pass as text: no bytes means no control
    // characters.
    if (size == 0) return kEmptyFile;
    if (xls::CompoundFile::hasSignature(data, size)) {
        try {
            return compoundFileCause(xls::CompoundFile(data, size), expected);
        } catch (const std::exception& e) {
            // The signature matched but the structure could not be read. For a workbook the
            // parser's own message is passed on.
            return workbook ? std::string(e.what()) : std::string(kNotDocument);
        }
    }
    if (size >= 5 && std::memcmp(p, "%PDF-", 5) == 0)
        return std::string("这是PDF文件，") + (workbook ? kNotWorkbook : kNotDocument);
    std::string head;
    if (asciiHead(p, size, head)) return textCause(head, expected);
    return workbook ? kNotWorkbook : kNotDocument;
}

}  // namespace tv::formats
