#include "platform/excel_automation.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/file_system.h"

namespace tv::platform {

namespace {

// COM for the calling thread, for the length of one conversion.
struct ComApartment {
    HRESULT hr;
    ComApartment() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

std::string hresultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

std::string utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

// Calls a method or gets or puts a property by name; arguments in their
// natural order. Where Excel raises an error, `why` takes its own words.
HRESULT invoke(IDispatch* object, WORD kind, const wchar_t* name, std::vector<VARIANT> args,
               VARIANT* result, std::string* why = nullptr) {
    DISPID id;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // IDispatch takes them last first
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID named = DISPID_PROPERTYPUT;
    if (kind & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO error{};
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &error, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        if (error.pfnDeferredFillIn) error.pfnDeferredFillIn(&error);
        if (why && error.bstrDescription) *why = utf8(error.bstrDescription);
    }
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrHelpFile);
    return hr;
}

// "0x800A03EC" and, where Excel gave them, its own words.
std::string failure(HRESULT hr, const std::string& why) {
    return why.empty() ? hresultText(hr) : hresultText(hr) + "（" + why + "）";
}

VARIANT text(BSTR s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = s;
    return v;
}

VARIANT number(long n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

VARIANT flag(bool b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// An optional argument left out, where a later one is given.
VARIANT missing() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

struct Bstr {
    BSTR s;
    explicit Bstr(const std::wstring& w) : s(SysAllocStringLen(w.data(), UINT(w.size()))) {}
    ~Bstr() { SysFreeString(s); }
};

std::wstring windowsPath(const std::string& path) {
    std::wstring w = std::filesystem::absolute(fsPath(path)).wstring();
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// Ends Excel's process once the conversion has taken longer than its limit
// (a question Excel waits on unseen, a hang): the call waiting on Excel then
// returns with an error. Excel's process is found by its main window.
class Watchdog {
public:
    Watchdog(IDispatch* excel, std::chrono::seconds limit) {
        Variant window;
        if (FAILED(invoke(excel, DISPATCH_PROPERTYGET, L"Hwnd", {}, &window.v)) ||
            FAILED(VariantChangeType(&window.v, &window.v, 0, VT_I4)))
            return;
        DWORD pid = 0;
        GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(window.v.lVal)), &pid);
        if (pid == 0 || pid == GetCurrentProcessId()) return;
        process_ = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process_) return;
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                TerminateProcess(process_, 1);
                fired_ = true;
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (process_) CloseHandle(process_);
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    HANDLE process_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false, fired_ = false;
};

}  // namespace

ExcelOutcome convertWithExcel(const std::string& xlsPath, const std::string& xlsxPath,
                              std::string& detail, std::string& program, std::chrono::seconds limit) {
    ComApartment com;
    if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) {
        detail = "COM 无法初始化：" + hresultText(com.hr);
        return ExcelOutcome::Absent;
    }
    // Excel, else WPS Spreadsheets, which offers Excel's automation
    // interface under its own names.
    const struct {
        const wchar_t* progId;
        const char* name;
    } kPrograms[] = {
        {L"Excel.Application", "Excel"}, {L"KET.Application", "WPS 表格"}, {L"ET.Application", "WPS 表格"}};
    IDispatch* excel = nullptr;
    HRESULT hr = S_OK;
    std::string tried;
    for (const auto& candidate : kPrograms) {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(candidate.progId, &clsid))) continue;
        program = candidate.name;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&excel));
        if (SUCCEEDED(hr) && excel) break;
        excel = nullptr;
        tried += (tried.empty() ? "" : "；") + program + " 无法启动：" + hresultText(hr);
    }
    if (!excel) {
        detail = tried.empty() ? "找不到 Excel（Excel.Application）或 WPS 表格（KET.Application）" : tried;
        return ExcelOutcome::Absent;
    }
    Watchdog watchdog(excel, limit);
    // Hidden, and asking nothing (SaveAs would ask before replacing a file).
    // The workbook's macros stay off: it is only read and saved again.
    invoke(excel, DISPATCH_PROPERTYPUT, L"Visible", {flag(false)}, nullptr);
    invoke(excel, DISPATCH_PROPERTYPUT, L"DisplayAlerts", {flag(false)}, nullptr);
    constexpr long kMsoAutomationSecurityForceDisable = 3;
    invoke(excel, DISPATCH_PROPERTYPUT, L"AutomationSecurity", {number(kMsoAutomationSecurityForceDisable)},
           nullptr);
    ExcelOutcome outcome = ExcelOutcome::Failed;
    Variant books;
    hr = invoke(excel, DISPATCH_PROPERTYGET, L"Workbooks", {}, &books.v);
    if (SUCCEEDED(hr) && books.v.vt == VT_DISPATCH && books.v.pdispVal) {
        Bstr in(windowsPath(xlsPath));
        Variant book;
        std::string why;
        // Open(Filename, UpdateLinks, ReadOnly, Format, Password,
        // WriteResPassword, IgnoreReadOnlyRecommended): nothing Excel would
        // stop to ask about, where no one can see it. Links are not updated;
        // read-only, so no write password is asked for; a password given, so
        // that a protected workbook fails to open instead of waiting for one.
        Bstr password(L"tallyvine-no-password");
        hr = invoke(books.v.pdispVal, DISPATCH_METHOD, L"Open",
                    {text(in.s), number(0), flag(true), missing(), text(password.s), missing(), flag(true)},
                    &book.v, &why);
        if (SUCCEEDED(hr) && book.v.vt == VT_DISPATCH && book.v.pdispVal) {
            Bstr out(windowsPath(xlsxPath));
            constexpr long kXlOpenXmlWorkbook = 51;
            hr = invoke(book.v.pdispVal, DISPATCH_METHOD, L"SaveAs",
                        {text(out.s), number(kXlOpenXmlWorkbook)}, nullptr, &why);
            if (SUCCEEDED(hr)) outcome = ExcelOutcome::Converted;
            else detail = program + " 另存失败：" + failure(hr, why);
            invoke(book.v.pdispVal, DISPATCH_METHOD, L"Close", {flag(false)}, nullptr);
        } else {
            detail = program + " 无法打开文件：" + failure(hr, why);
        }
    } else {
        detail = program + " 无法使用：" + hresultText(hr);
    }
    invoke(excel, DISPATCH_METHOD, L"Quit", {}, nullptr);
    excel->Release();
    if (watchdog.fired()) {
        detail = program + " 转换超时";
        return ExcelOutcome::TimedOut;
    }
    return outcome;
}

}  // namespace tv::platform
