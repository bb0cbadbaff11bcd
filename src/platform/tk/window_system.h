// What the Tk window needs of the window system beyond Tk itself.
#pragma once

#include <string>

struct Tcl_Interp;

namespace tv::platform {

// Before Tcl starts: where its and Tk's script folders are, when the program
// carries them beside itself (lib/tcl8.6 and lib/tk8.6 next to the program on
// Windows). Elsewhere the installed Tcl finds its own.
void prepareToolkit();

// Ties the main window to the running program for the desktop: on X11 the
// _NET_WM_PID property of Tk's wrapper window, set before it is first mapped.
// Nothing where the system knows the owner of a window by itself.
void markMainWindowWithProcess(Tcl_Interp* interp);

// Makes the widget `widgetPath` a target for files dropped from the system's
// file manager, when the system offers that without a Tk extension (Windows:
// the shell's WM_DROPFILES). Each drop evaluates `command` with the list of
// the dropped files' UTF-8 paths appended. False when the system has no such
// service here; the caller then uses the tkdnd extension.
bool acceptFileDrops(Tcl_Interp* interp, const std::string& widgetPath, const std::string& command);

// The resolution the desktop asks its programs to draw at, in dots per inch,
// where it says so beside the window system's own figure (X11: the Xft.dpi
// resource); 0 where it says nothing (Windows: Tk's scaling already follows
// the system's setting).
double desktopResolution(Tcl_Interp* interp);

// Follows the scale of the monitor the main window is on, where the system
// tells a program that it changed (Windows, to a program aware of each
// monitor's scale: WM_DPICHANGED when its window moves onto a monitor of
// another scale). `command` is then evaluated with the new dots per inch and
// the left and top edge the system suggests for the window (screen pixels)
// appended; so it is too at once, for the monitor the window is on. Call it
// once the main window is on the screen. Nothing where the desktop has one
// scale for all its monitors (X11).
void followMonitorResolution(Tcl_Interp* interp, const std::string& command);

}  // namespace tv::platform
