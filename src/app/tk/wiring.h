// Start-up wiring: which operation each widget of the main window starts.
#pragma once

namespace tv {
class PyWinDesign;
}

namespace tv::tk {

class TkWindow;

// Binds buttons, check button, drop-downs and the six drop targets.
void connectOperations(PyWinDesign& app, TkWindow& window);

}  // namespace tv::tk
