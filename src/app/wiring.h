// Start-up wiring: which operation each widget of the main window starts.
// The same for the Tk window and the in-memory window of the tests.
#pragma once

namespace tv {

class PyWinDesign;
class WindowPort;

// Binds buttons, check button, drop-downs and the six drop targets; the
// buttons of long operations start them on the worker.
void connectOperations(PyWinDesign& app, WindowPort& window);

}  // namespace tv
