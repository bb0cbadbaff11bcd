/*
 * Connects the main Tk window to window system services that Tk does not cover, with the same
 * functions built once for Windows and once for X11. On Windows, file drops and resolution changes
 * arrive through window subclasses. The installing function allocates a record of interpreter and
 * command and gives it to the subclass as reference data, and the window procedure appends the
 * message's values to the command and evaluates it at global level. From a successful installation
 * on, the window owns the record, which lives until WM_NCDESTROY. The X11 half talks to the
 * display directly and keeps no state.
 */
#include "platform/tk/window_system.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on
#endif

#include <tcl.h>
#include <tk.h>

#ifdef _WIN32
#include <tkPlatDecls.h>

#include <filesystem>
#include <vector>

#include "platform/files/file_system.h"
#else
#include <X11/Xatom.h>
#include <cstdlib>
#include <unistd.h>
#endif

namespace tv::platform {

#ifdef _WIN32

void prepareToolkit() {
    const std::filesystem::path lib = programFile().parent_path() / "lib";
    std::error_code ec;
    // Variables the user has set win, as they do for an installed Tcl.
    for (const auto& [variable, folder] : {std::pair{L"TCL_LIBRARY", L"tcl8.6"},
                                           std::pair{L"TK_LIBRARY", L"tk8.6"}}) {
        // The error_code overload makes a missing or unreachable folder count as no directory
        // instead of throwing. Each variable is decided on its own.
        if (!_wgetenv(variable) && std::filesystem::is_directory(lib / folder, ec))
            _wputenv_s(variable, (lib / folder).wstring().c_str());
    }
}

void markMainWindowWithProcess(Tcl_Interp*) {}

namespace {

struct DropTarget {
    Tcl_Interp* interp;
    std::string command;
};

// Windows identifies a subclass by procedure and id together, so installing and removing must use
// the same pair.
constexpr UINT_PTR kDropSubclass = 0x7476;  // "tv"

LRESULT CALLBACK dropProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                          DWORD_PTR data) {
    auto* target = reinterpret_cast<DropTarget*>(data);
    if (msg == WM_DROPFILES) {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        Tcl_Obj* names = Tcl_NewListObj(0, nullptr);
        for (UINT i = 0; i < count; ++i) {
            // With no buffer the call returns the length without the closing zero, hence the + 1.
            // For C:\a.txt the buffer holds 9 characters, the second call returns 8, and resize
            // drops the zero.
            std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            const UINT n = DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size()));
            name.resize(n);
            const std::string utf8 = pathText(std::filesystem::path(name));
            Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(utf8.data(), -1));
        }
        // Frees the system's drop data. The names are copied by now, so the script can run for as
        // long as it likes without holding it.
        DragFinish(drop);
        Tcl_Obj* script = Tcl_NewStringObj(target->command.data(), -1);
        Tcl_IncrRefCount(script);
        // The list goes in as one element, so the command gets a single argument however many
        // files there are and whatever spaces their names hold. The script owns the list from here
        // and frees it with itself.
        Tcl_ListObjAppendElement(nullptr, script, names);
        if (Tcl_EvalObjEx(target->interp, script, TCL_EVAL_GLOBAL) != TCL_OK)
            Tcl_BackgroundError(target->interp);
        Tcl_DecrRefCount(script);
        return 0;
    }
    // This is the last message a window gets, so the record can go. The call below no longer needs
    // it.
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, dropProc, id);
        delete target;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

bool acceptFileDrops(Tcl_Interp* interp, const std::string& widgetPath, const std::string& command) {
    Tk_Window main = Tk_MainWindow(interp);
    Tk_Window w = main ? Tk_NameToWindow(interp, widgetPath.c_str(), main) : nullptr;
    // True says that the system has the service, not that this widget was found.
    if (!w) return true;  // no such widget: nothing to drop on
    // Tk creates native windows late; without this there might be no handle to subclass.
    Tk_MakeWindowExist(w);
    HWND hwnd = Tk_GetHWND(Tk_WindowId(w));
    if (!hwnd) return true;
    auto* target = new DropTarget{interp, command};
    if (!SetWindowSubclass(hwnd, dropProc, kDropSubclass, reinterpret_cast<DWORD_PTR>(target))) {
        // The procedure was not installed and will never free the record.
        delete target;
        return true;
    }
    // Comes after the subclass, so that no drop arrives before its handler.
    DragAcceptFiles(hwnd, TRUE);
    return true;
}

double desktopResolution(Tcl_Interp*) { return 0; }

namespace {

struct ResolutionFollower {
    Tcl_Interp* interp;
    std::string command;
};

constexpr UINT_PTR kResolutionSubclass = 0x7464;  // "td"

// Evaluates the command with three integers appended: "rescale" with 144, 100 and 50 runs as
// rescale 144 100 50.
void tellResolution(const ResolutionFollower& follower, int dpi, int left, int top) {
    Tcl_Obj* script = Tcl_NewStringObj(follower.command.data(), -1);
    Tcl_IncrRefCount(script);
    Tcl_ListObjAppendElement(nullptr, script, Tcl_NewIntObj(dpi));
    Tcl_ListObjAppendElement(nullptr, script, Tcl_NewIntObj(left));
    Tcl_ListObjAppendElement(nullptr, script, Tcl_NewIntObj(top));
    if (Tcl_EvalObjEx(follower.interp, script, TCL_EVAL_GLOBAL) != TCL_OK) Tcl_BackgroundError(follower.interp);
    Tcl_DecrRefCount(script);
}

LRESULT CALLBACK resolutionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                DWORD_PTR data) {
    auto* follower = reinterpret_cast<ResolutionFollower*>(data);
    if (msg == WM_DPICHANGED) {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        // The high word is the vertical resolution, which Windows sets equal to the horizontal
        // one: 0x00900090 gives 144.
        tellResolution(*follower, HIWORD(wParam), suggested ? suggested->left : 0, suggested ? suggested->top : 0);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, resolutionProc, id);
        delete follower;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void followMonitorResolution(Tcl_Interp* interp, const std::string& command) {
    Tk_Window main = Tk_MainWindow(interp);
    if (!main || !Tk_WindowId(main)) return;
    // The message goes to the frame Tk puts around a top-level window.
    HWND frame = GetAncestor(Tk_GetHWND(Tk_WindowId(main)), GA_ROOT);
    if (!frame) return;
    auto* follower = new ResolutionFollower{interp, command};
    if (!SetWindowSubclass(frame, resolutionProc, kResolutionSubclass, reinterpret_cast<DWORD_PTR>(follower))) {
        delete follower;
        return;
    }
    // A window that opened on a monitor of another scale than the system's
    // gets no message: it takes that monitor's scale now (Windows 10 1607
    // and later say which it is).
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up at run time, so the program still starts where user32.dll lacks the function; the
    // pointer is then null and the first report is left out.
    const auto dpiFor = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    RECT at;
    if (dpiFor && GetWindowRect(frame, &at))
        if (const UINT dpi = dpiFor(frame); dpi > 0) tellResolution(*follower, int(dpi), at.left, at.top);
}

#else

void prepareToolkit() {}

void markMainWindowWithProcess(Tcl_Interp* interp) {
    Tk_Window main = Tk_MainWindow(interp);
    Display* display = Tk_Display(main);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (Tk_WindowId(main) != 0 &&
        XQueryTree(display, Tk_WindowId(main), &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent != 0 && parent != root) {
            // Xlib takes 32-bit property data as an array of long, even where long has 64 bits, so
            // the pid must not be an int here.
            const long pid = static_cast<long>(getpid());
            XChangeProperty(display, parent, Tk_InternAtom(main, "_NET_WM_PID"), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
    }
}

bool acceptFileDrops(Tcl_Interp*, const std::string&, const std::string&) { return false; }

void followMonitorResolution(Tcl_Interp*, const std::string&) {}

double desktopResolution(Tcl_Interp* interp) {
    if (const char* x = XGetDefault(Tk_Display(Tk_MainWindow(interp)), "Xft", "dpi")) {
        const double v = std::strtod(x, nullptr);
        // Text that is no number reads as 0 and fails this range, so it ends as "nothing said".
        if (v >= 24 && v <= 1000) return v;
    }
    return 0;
}

#endif

}  // namespace tv::platform
