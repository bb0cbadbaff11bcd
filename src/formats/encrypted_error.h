// A workbook saved with an opening password: readable by nobody without it.
// The readers throw it where they find the encryption, so that a caller can
// tell such a file from a damaged one.
#pragma once

#include "formats/file_kind.h"
#include "formats/format_error.h"

namespace tv::formats {

class EncryptedError : public FormatError {
public:
    EncryptedError() : FormatError(kEncryptedWorkbook) {}
};

}  // namespace tv::formats
