// Registry keys a test writes for its length (file types and COM classes
// under Software\Classes, programs under App Paths): in the user's part and,
// where the machine's may be written (Wine, an administrator), in the
// machine's too, as Wine reads its classes only from there. A key that is
// there already is the machine's own and is left alone: `taken()` then says
// the test cannot stand in for it.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <utility>

namespace tv::test {

class RegistryKeys {
public:
    explicit RegistryKeys(std::wstring base = L"Software\\Classes\\") : base_(std::move(base)) {}
    RegistryKeys(const RegistryKeys&) = delete;
    RegistryKeys& operator=(const RegistryKeys&) = delete;
    ~RegistryKeys() {
        for (const auto& key : owned_)
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, (base_ + key).c_str());
    }

    // The default value of `own`\`below` (`below` may be empty); `own` is
    // this test's and goes again at the end.
    void set(const std::wstring& own, const std::wstring& below, const std::wstring& value) {
        if (!owned_.count(own)) {
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
                HKEY k;
                if (RegOpenKeyExW(root, (base_ + own).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
                    RegCloseKey(k);
                    taken_ = true;
                    return;
                }
            }
            owned_.insert(own);
        }
        const std::wstring key = base_ + own + (below.empty() ? L"" : L"\\" + below);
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
    std::wstring base_;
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
