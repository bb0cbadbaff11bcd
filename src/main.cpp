// Tallyvine: start-up. Builds the main window and the application object,
// wires the widgets to the operations and runs the event loop. Closing the
// window ends the program at once, whatever a worker is doing: nothing is
// torn down that a worker might still be using.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/PyWinDesign.h"
#include "app/tk/tk_window.h"
#include "app/wiring.h"
#include "platform/files/file_system.h"
#include "platform/large_pages.h"
#include "sources/TwoDatainListBox.h"

int main(int argc, char** argv) {
    tv::platform::useLargePages(argv);
    try {
        tv::tk::TkWindow root(argc > 0 ? argv[0] : nullptr);
        tv::PyWinDesign app(root);
        tv::TwoDatainListBox Twodatainlistbox(app, 10);
        app.Twodatainlistbox = &Twodatainlistbox;
        tv::connectOperations(app, root);
        app.print("程序已运行……");
        std::cout.flush();
        // Workbooks named on the command line (the desktop's "open with").
        const std::vector<std::string> files = tv::platform::commandLineArguments(argc, argv);
        if (!files.empty()) root.whenShown([&app, files] { app.openFilesGiven(files); });
        root.runUntilClosed();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
