/*
 * Connects widgets of the main window, addressed by name, to methods of the application object.
 * Short actions run directly in the event handler, while long operations go through thread_it,
 * which runs them on a detached worker so the window keeps answering. The window is reached only
 * through its port, so the same table serves every implementation.
 */
#include "app/wiring.h"

#include "app/PyWinDesign.h"
#include "app/main_window.h"

namespace tv {

// The handlers stay stored after this returns and hold app by reference, so app must outlive any
// event the window can still deliver.
void connectOperations(PyWinDesign& app, WindowPort& w) {
    w.onCommand("Button_openfile1", [&] { app.openFile1(); });
    w.onCommand("Button_openfile2", [&] { app.openFile2(); });
    w.onCommand("Editbox_fileurl1", [&] { app.openTypedPath(1); });
    w.onCommand("Editbox_fileurl2", [&] { app.openTypedPath(2); });
    w.onSelect("Combobox_sheet1", [&] { app.readConfig1(); });
    w.onSelect("Combobox_rowNumofsheet1FD", [&] { app.readConfig1(); });
    w.onSelect("Combobox_sheet2", [&] { app.readConfig2(); });
    w.onSelect("Combobox_rowNumofsheet2FD", [&] { app.readConfig2(); });
    w.onCommand("Ckbutton_displaytip1", [&] { app.changedisptip(); });
    w.onCommand("Button_tool0", [&] { app.displayVennick(); });
    w.onCommand("Button_movetorightorbottom", [&] { app.movetorightorbottom(); });
    // Must stay a direct call: thread_it could refuse it while a task is running, and when it does
    // start one it sets running_signal to true, the very flag stopall clears.
    w.onCommand("Button_tool12", [&] { app.stopall(); });
    w.onCommand("Button_help", [&] { app.disHelp(); });
    // thread_it counts 1 plus the live workers and refuses above max_thread_num. With a limit of
    // 1, the first press counts 1 and starts; a second during the run counts 2 and is refused.
    w.onCommand("Button_exchange", [&] { app.thread_it([&] { app.exchangeFile(); }); });
    w.onCommand("Button_samewithsheet1", [&] { app.thread_it([&] { app.samewithsheet1(); }); });
    // The match run.
    w.onCommand("Button_vlookup", [&] { app.thread_it([&] { app.mainProcess(); }); });

    // The batch tools.
    w.onCommand(kFirstButtonTool8, [&] { app.thread_it([&] { app.separateMergedcell(); }); });
    w.onCommand(kFirstButtonTool9, [&] { app.thread_it([&] { app.clearBlankRowColumn(); }); });
    w.onCommand("Button_tool5", [&] { app.thread_it([&] { app.summaryField(); }); });
    w.onCommand("Button_tool1", [&] { app.thread_it([&] { app.separateSheets(); }); });
    w.onCommand("Button_tool3", [&] { app.thread_it([&] { app.separateRows(); }); });
    w.onCommand("Button_tool2", [&] { app.thread_it([&] { app.changeBackcolor(); }); });
    w.onCommand("Button_tool6", [&] { app.thread_it([&] { app.insertPagebreak(); }); });
    w.onCommand("Button_tool8", [&] { app.thread_it([&] { app.batchInsertrow(); }); });
    w.onCommand("Button_tool9", [&] { app.thread_it([&] { app.cutSheet(); }); });
    w.onCommand("Button_tool4", [&] { app.thread_it([&] { app.renamePhoto(); }); });
    w.onCommand("Button_tool10", [&] { app.thread_it([&] { app.fillCol_bytitle(); }); });
    w.onCommand("Button_tool7", [&] { app.thread_it([&] { app.insertPhotoinword(); }); });
    w.onCommand("Button_tool11", [&] { app.thread_it([&] { app.mergeSamesheets(); }); });


    // The handler uses only app, so no reference to the loop variable outlives its iteration.
    for (const char* target : {"Editbox_fileurl1", "Listbox_display1", "Button_openfile1"})
        w.onDrop(target, [&](const std::vector<std::string>& names) { app.dragged_files1(names); });
    for (const char* target : {"Editbox_fileurl2", "Listbox_display2", "Button_openfile2"})
        w.onDrop(target, [&](const std::vector<std::string>& names) { app.dragged_files2(names); });
}

}  // namespace tv
