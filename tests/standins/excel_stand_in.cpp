// A stand-in for Excel's automation server, for the tests of the .xls
// conversion on a Windows without Excel (Wine). COM starts it as Excel's
// local server (see excel_stand_in.h) and it answers, as strictly as Excel
// does, the calls a conversion makes:
//
//   Application: Visible, DisplayAlerts, AutomationSecurity (put),
//                Workbooks, Hwnd (get), Quit
//   Workbooks:   Open(Filename, UpdateLinks, ReadOnly, Format, Password, ...)
//   Workbook:    SaveAs(Filename, FileFormat), Close(SaveChanges)
//
// Every call goes to the log, one line each, as "put Application.Visible
// False", "call Workbooks.Open \"C:\\...\"". SaveAs with FileFormat 51 stores
// the workbook a real converter made of the same .xls: the opened file's bytes
// are looked up among the pairs given as `--pair XLS XLSX`. The process ends
// once the last of its objects is released, and says so in the log ("exit"):
// a client that keeps a reference keeps Excel running unseen.
//
//   excel_stand_in --log FILE [--pair XLS XLSX]...
//                  [--refuse-save | --save-unconverted | --protected | --hang-on-open]
//                  [-Embedding]
#include <windows.h>
#include <oleauto.h>
#include <shellapi.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "standins/excel_stand_in.h"
#include "standins/wide_text.h"

namespace {

using tv::test::utf8;

std::wstring gLog;
std::vector<std::pair<std::wstring, std::wstring>> gPairs;
bool gRefuseSave = false;
bool gSaveUnconverted = false;  // SaveAs writes the .xls as it is
bool gProtected = false;         // every workbook has a password (not the one given)
bool gHangOnOpen = false;        // Open never returns, as Excel stuck on a question
HWND gWindow = nullptr;          // the "main window", by which a client finds the process
LONG gObjects = 0;
bool gEverUsed = false;
DWORD gMainThread = 0;

void log(const std::wstring& line) {
    std::ofstream f(gLog.c_str(), std::ios::binary | std::ios::app);
    f << utf8(line) << "\n";
}

std::string bytesOf(const std::wstring& path) {
    std::ifstream f(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void objectMade() {
    InterlockedIncrement(&gObjects);
    gEverUsed = true;
}

void objectGone() {
    if (InterlockedDecrement(&gObjects) == 0) PostThreadMessageW(gMainThread, WM_QUIT, 0, 0);
}

std::wstring shown(const VARIANT& v) {
    switch (v.vt) {
    case VT_BSTR: return L"\"" + std::wstring(v.bstrVal ? v.bstrVal : L"") + L"\"";
    case VT_I4: return std::to_wstring(v.lVal);
    case VT_I2: return std::to_wstring(v.iVal);
    case VT_BOOL: return v.boolVal ? L"True" : L"False";
    case VT_ERROR: return v.scode == DISP_E_PARAMNOTFOUND ? L"missing" : L"error";
    default: return L"vt" + std::to_wstring(v.vt);
    }
}

HRESULT fail(EXCEPINFO* ex, const wchar_t* why) {
    if (ex) {
        *ex = EXCEPINFO{};
        ex->bstrSource = SysAllocString(L"Microsoft Excel");
        ex->bstrDescription = SysAllocString(why);
        ex->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
}

// One automation object: members by name (case-insensitive, as Excel's), and
// the arguments of a call in their natural order.
class Dispatch : public IDispatch {
public:
    Dispatch(const wchar_t* kind, std::vector<const wchar_t*> members)
        : kind_(kind), members_(std::move(members)) {
        objectMade();
    }
    virtual ~Dispatch() { objectGone(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (size_t m = 0; m < members_.size() && i == 0; ++m)
                if (_wcsicmp(names[i], members_[m]) == 0) ids[i] = DISPID(m + 1);
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* ex, UINT*) override {
        if (id < 1 || size_t(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
        const std::wstring name = std::wstring(kind_) + L"." + members_[size_t(id) - 1];
        std::vector<VARIANT> args;
        for (UINT i = params->cArgs; i-- > 0;) args.push_back(params->rgvarg[i]);
        const bool put = flags & DISPATCH_PROPERTYPUT;
        // A property is put with one argument named DISPID_PROPERTYPUT, and
        // only then; Excel turns anything else away.
        const bool named = params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                           params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (put != named) return put ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
        std::wstring line = put ? L"put " : (flags & DISPATCH_METHOD) ? L"call " : L"get ";
        line += name;
        for (const auto& a : args) line += L" " + shown(a);
        log(line);
        if (result) VariantInit(result);
        return member(size_t(id), flags, args, result, ex);
    }

protected:
    virtual HRESULT member(size_t id, WORD flags, const std::vector<VARIANT>& args, VARIANT* result,
                           EXCEPINFO* ex) = 0;

    static HRESULT give(IDispatch* object, VARIANT* result) {
        if (!result) {
            object->Release();
            return S_OK;
        }
        result->vt = VT_DISPATCH;
        result->pdispVal = object;
        return S_OK;
    }

private:
    LONG refs_ = 1;
    const wchar_t* kind_;
    std::vector<const wchar_t*> members_;
};

class Workbook : public Dispatch {
public:
    explicit Workbook(std::wstring path) : Dispatch(L"Workbook", {L"SaveAs", L"Close"}), path_(std::move(path)) {}

protected:
    HRESULT member(size_t id, WORD flags, const std::vector<VARIANT>& args, VARIANT*, EXCEPINFO* ex) override {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (id == 2) return S_OK;  // Close
        if (args.empty() || args[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        if (gRefuseSave) return fail(ex, L"Microsoft Excel cannot access the file.");
        if (gSaveUnconverted)
            return CopyFileW(path_.c_str(), args[0].bstrVal, FALSE) ? S_OK : fail(ex, L"Cannot write the file.");
        if (args.size() < 2 || args[1].vt != VT_I4 || args[1].lVal != 51)
            return fail(ex, L"The stand-in saves only as an Excel workbook (51).");
        const std::string bytes = bytesOf(path_);
        for (const auto& [xls, xlsx] : gPairs)
            if (bytesOf(xls) == bytes)
                return CopyFileW(xlsx.c_str(), args[0].bstrVal, FALSE) ? S_OK
                                                                        : fail(ex, L"Cannot write the file.");
        return fail(ex, L"The stand-in knows no conversion of this workbook.");
    }

private:
    std::wstring path_;
};

class Workbooks : public Dispatch {
public:
    Workbooks() : Dispatch(L"Workbooks", {L"Open"}) {}

protected:
    HRESULT member(size_t, WORD flags, const std::vector<VARIANT>& args, VARIANT* result,
                   EXCEPINFO* ex) override {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (args.empty() || args[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        const std::wstring path = args[0].bstrVal;
        if (gHangOnOpen) {
            log(L"stuck");
            Sleep(INFINITE);
        }
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return fail(ex, L"Sorry, we couldn't find it.");
        if (gProtected) {
            // Without a password Excel asks for one, hidden or not, and the
            // call never returns: the log says so and the call fails.
            if (args.size() < 5 || args[4].vt != VT_BSTR) {
                log(L"asked for a password");
                return fail(ex, L"Excel is waiting for a password.");
            }
            return fail(ex, L"The password you supplied is not correct.");
        }
        return give(new Workbook(path), result);
    }
};

class Application : public Dispatch {
public:
    Application()
        : Dispatch(L"Application",
                   {L"Visible", L"DisplayAlerts", L"Workbooks", L"Quit", L"AutomationSecurity", L"Hwnd"}) {}

protected:
    HRESULT member(size_t id, WORD flags, const std::vector<VARIANT>& args, VARIANT* result,
                   EXCEPINFO*) override {
        switch (id) {
        case 1:
        case 2:
            if (!(flags & DISPATCH_PROPERTYPUT) || args.size() != 1 || args[0].vt != VT_BOOL)
                return DISP_E_TYPEMISMATCH;
            return S_OK;
        case 3:
            if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
            return give(new Workbooks, result);
        case 5:
            if (!(flags & DISPATCH_PROPERTYPUT) || args.size() != 1 || args[0].vt != VT_I4)
                return DISP_E_TYPEMISMATCH;
            return S_OK;
        case 6:
            if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
            if (result) {
                result->vt = VT_I4;
                result->lVal = LONG(reinterpret_cast<LONG_PTR>(gWindow));
            }
            return S_OK;
        default:
            return (flags & DISPATCH_METHOD) ? S_OK : DISP_E_MEMBERNOTFOUND;
        }
    }
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* app = new Application;
        HRESULT hr = app->QueryInterface(iid, out);
        app->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) objectMade();
        else objectGone();
        return S_OK;
    }
};

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--log" && i + 1 < argc) gLog = argv[++i];
        else if (a == L"--pair" && i + 2 < argc) {
            gPairs.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (a == L"--refuse-save") gRefuseSave = true;
        else if (a == L"--save-unconverted") gSaveUnconverted = true;
        else if (a == L"--protected") gProtected = true;
        else if (a == L"--hang-on-open") gHangOnOpen = true;
    }
    LocalFree(argv);
    gMainThread = GetCurrentThreadId();
    // The thread's message queue, before anything may post to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    gWindow = CreateWindowExW(0, L"STATIC", L"Excel stand-in", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    static Factory factory;
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(tv::test::kExcelStandInClsid, &factory, CLSCTX_LOCAL_SERVER,
                                     REGCLS_SINGLEUSE, &cookie))) {
        CoUninitialize();
        return 1;
    }
    log(L"start");
    // Nobody asking within a minute: not left behind.
    SetTimer(nullptr, 0, 60000, nullptr);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && !gEverUsed) break;
        DispatchMessageW(&msg);
    }
    CoRevokeClassObject(cookie);
    CoUninitialize();
    log(L"exit");
    return 0;
}
