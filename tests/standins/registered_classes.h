// Registry classes (file types, COM classes) registered for the length of a
// test, in the user's classes and, where the machine's may be written (Wine,
// an administrator), in the machine's too: Wine reads only the machine's.
// A key that is there already is the machine's own and is left alone:
// `taken()` then says the test cannot stand in for it.
#pragma once

#include <windows.h>

#include <set>
#include <string>

namespace tv::test {

class RegisteredClasses {
public:
    RegisteredClasses() = default;
    RegisteredClasses(const RegisteredClasses&) = delete;
    RegisteredClasses& operator=(const RegisteredClasses&) = delete;
    ~RegisteredClasses() {
        for (const auto& key : owned_)
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, (kClasses + key).c_str());
    }

    // The default value of `own`\`below` (`below` may be empty); `own` is
    // this test's and goes again at the end.
    void set(const std::wstring& own, const std::wstring& below, const std::wstring& value) {
        if (!owned_.count(own)) {
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                HKEY k;
                if (RegOpenKeyExW(root, (kClasses + own).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
                    RegCloseKey(k);
                    taken_ = true;
                    return;
                }
            }
            owned_.insert(own);
        }
        const std::wstring key = kClasses + own + (below.empty() ? L"" : L"\\" + below);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            HKEY k;
            if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
                continue;
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(k);
        }
    }

    bool taken() const { return taken_; }

private:
    static inline const std::wstring kClasses = L"Software\\Classes\\";
    std::set<std::wstring> owned_;
    bool taken_ = false;
};

// A command line of quoted parts.
inline std::wstring quotedCommand(std::initializer_list<std::wstring> parts) {
    std::wstring out;
    for (const auto& p : parts) out += (out.empty() ? L"\"" : L" \"") + p + L"\"";
    return out;
}

}  // namespace tv::test
