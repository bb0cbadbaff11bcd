// The Excel stand-in of the Windows tests: its class identity, and a
// registration of it under Excel's ProgID for the length of a test.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standins/registry_keys.h"

namespace tv::test {

// {6F2C8E14-93B7-4D5A-A1C0-5E7D2B94F318}
inline constexpr CLSID kExcelStandInClsid = {
    0x6f2c8e14, 0x93b7, 0x4d5a, {0xa1, 0xc0, 0x5e, 0x7d, 0x2b, 0x94, 0xf3, 0x18}};
inline constexpr const wchar_t* kExcelStandInClsidText = L"{6F2C8E14-93B7-4D5A-A1C0-5E7D2B94F318}";

// While it lives, "Excel.Application" (or another ProgID with Excel's
// interface: WPS's "KET.Application") names the stand-in, started by COM as
// `server` with `arguments`. `taken()`: the real one is installed here.
class ExcelRegistration {
public:
    ExcelRegistration(const std::filesystem::path& server, const std::vector<std::wstring>& arguments,
                      const std::wstring& progId = L"Excel.Application") {
        std::wstring command = quotedCommand({server.wstring()});
        for (const auto& a : arguments) command += L" " + quotedCommand({a});
        const std::wstring clsid = std::wstring(L"CLSID\\") + kExcelStandInClsidText;
        classes_.set(progId, L"CLSID", kExcelStandInClsidText);
        classes_.set(clsid, L"LocalServer32", command);
        classes_.set(clsid, L"ProgID", progId);
    }
    bool taken() const { return classes_.taken(); }

private:
    RegistryKeys classes_;
};

}  // namespace tv::test
