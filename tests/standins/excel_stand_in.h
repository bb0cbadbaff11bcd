// The Excel stand-in of the Windows tests: its class identity, and a
// registration of it under Excel's ProgID for the length of a test.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

// {6F2C8E14-93B7-4D5A-A1C0-5E7D2B94F318}
inline constexpr CLSID kExcelStandInClsid = {
    0x6f2c8e14, 0x93b7, 0x4d5a, {0xa1, 0xc0, 0x5e, 0x7d, 0x2b, 0x94, 0xf3, 0x18}};
inline constexpr const wchar_t* kExcelStandInClsidText = L"{6F2C8E14-93B7-4D5A-A1C0-5E7D2B94F318}";

// While it lives, "Excel.Application" names the stand-in, started by COM as
// `server` with `arguments` (each quoted). The user's own classes take it
// (HKCU\Software\Classes), as a per-user install of an application would;
// where the system does not read those into its classes (Wine), the
// machine's classes do. Gone again afterwards.
class ExcelRegistration {
public:
    ExcelRegistration(const std::filesystem::path& server, const std::vector<std::wstring>& arguments) {
        std::wstring command = L"\"" + server.wstring() + L"\"";
        for (const auto& a : arguments) command += L" \"" + a + L"\"";
        write(HKEY_CURRENT_USER, command);
        CLSID seen;
        if (FAILED(CLSIDFromProgID(L"Excel.Application", &seen)) || seen != kExcelStandInClsid) {
            write(HKEY_LOCAL_MACHINE, command);
            machine_ = true;
        }
    }
    ~ExcelRegistration() {
        erase(HKEY_CURRENT_USER);
        if (machine_) erase(HKEY_LOCAL_MACHINE);
    }
    ExcelRegistration(const ExcelRegistration&) = delete;
    ExcelRegistration& operator=(const ExcelRegistration&) = delete;

private:
    bool machine_ = false;

    static std::wstring classKey() { return std::wstring(L"Software\\Classes\\CLSID\\") + kExcelStandInClsidText; }

    static void write(HKEY root, const std::wstring& command) {
        set(root, L"Software\\Classes\\Excel.Application\\CLSID", kExcelStandInClsidText);
        set(root, classKey() + L"\\LocalServer32", command);
        set(root, classKey() + L"\\ProgID", L"Excel.Application");
    }

    static void erase(HKEY root) {
        RegDeleteTreeW(root, L"Software\\Classes\\Excel.Application");
        RegDeleteTreeW(root, classKey().c_str());
    }

    static void set(HKEY root, const std::wstring& key, const std::wstring& value) {
        HKEY k;
        if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return;
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
};

}  // namespace tv::test
