// Saying what a file holds when it is not what the reader or editor wants:
// the first bytes tell an empty file, a text export (CSV, a web page), an
// encrypted Office file, a document of the other Office program. The texts
// are one line for the user, in Chinese.
#pragma once

#include <cstddef>
#include <string>

namespace tv::formats {

namespace xls {
class CompoundFile;
}

// What the caller was trying to read.
enum class Expected { Workbook, Document };

// The texts several readers share.
inline constexpr const char* kEmptyFile = "文件为空";
inline constexpr const char* kEncryptedWorkbook = "文件已加密，请先在Excel中取消密码";
inline constexpr const char* kEncryptedDocument = "文件已加密，请先在Word中取消密码";
inline constexpr const char* kNotWorkbook = "不是Excel工作簿";
inline constexpr const char* kNotDocument = "不是Word文档（.docx）";

// Why bytes that are no zip archive are not what was expected: empty, text,
// a compound file of some kind, or something else.
std::string foreignContentCause(const void* data, size_t size, Expected expected);

// Throws FormatError saying what the bytes are when they are no zip archive
// at all (an Office Open XML package is one); returns otherwise.
void expectZipArchive(const void* data, size_t size, Expected expected);
// The same for the file at path (when it can be read at all).
void expectZipArchiveFile(const std::string& path, Expected expected);

// Why a compound file (OLE2) is not what was expected: encrypted Office
// Open XML, a workbook of the old format, a Word document, or something else.
std::string compoundFileCause(const xls::CompoundFile& file, Expected expected);

}  // namespace tv::formats
