// The application object: the state record of the program, the window it
// drives, and the user's operations. The operations are declared here and
// defined in the folder of their subsystem (sources/, matching/, tools/).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window_port.h"

namespace tv {

namespace formats {
class Workbook;
}

class TwoDatainListBox;

// Choices taken from one slot and given to the other by the exchange: the
// positions of the sheet and of both match fields, the selected preview lines.
struct SlotChoices {
    int sheet = 0;
    int field1 = 0;
    int field2 = 0;
    std::vector<int> selected;
};

// Options of a read into a slot: option1_K come from slot 1 (read by slot 2),
// option2_K from slot 2 (read by slot 1). Missing means every value 0.
struct ReadOptions {
    std::optional<SlotChoices> option1;
    std::optional<SlotChoices> option2;
};

// What a task reads of one slot, taken in one piece.
struct SlotSnapshot {
    std::string source_Filename;
    std::string modified_time_file;
    std::shared_ptr<const formats::Workbook> source_Workbook;
    std::vector<std::string> li_allFieldName;
    int int_RowOfsheetField = 0;
    int int_maxRow_byreader = 0;     // slot 1 only
    int int_maxColumn_byreader = 0;  // slot 1 only
};

class PyWinDesign {
  public:
    // Sets up the main window on the port: title, size and place, widgets,
    // icon; last sets lastOpentime.
    explicit PyWinDesign(WindowPort& mainWindow, std::function<double()> clock = {},
                         std::function<void(const std::string&)> console = {});
    PyWinDesign(const PyWinDesign&) = delete;
    PyWinDesign& operator=(const PyWinDesign&) = delete;

    WindowPort& mainWindow;
    TwoDatainListBox* Twodatainlistbox = nullptr;  // set at start-up

    // --- the state record, in the order of its fields ---
    bool if_display_printinfo = false;
    std::vector<int> li_selectedFieldOfsheet1;
    std::vector<std::string> li_allFieldNameOfsheet1;
    std::vector<std::vector<std::string>> li_effectDataOfsheet1;
    std::map<std::string, std::vector<size_t>> dic_effectDataOfsheet1_NO1;
    int int_RowOfsheetField1 = 0;
    int int_maxRowofsheet1_byreader = 0;
    int int_maxColumnofsheet1_byreader = 0;
    std::vector<int> li_selectedFieldOfsheet2;
    std::vector<std::string> li_allFieldNameOfsheet2;
    std::map<std::string, std::vector<size_t>> dic_effectDataOfsheet1_NO2;
    int int_RowOfsheetField2 = 0;
    std::vector<std::vector<std::string>> li_matchResult;
    bool if_displayVennick = false;
    std::string type_layout = "right";
    std::atomic<bool> running_signal{false};
    std::string source_Filename1;
    std::string source_Filename2;
    std::shared_ptr<const formats::Workbook> source_Workbook1;
    std::shared_ptr<const formats::Workbook> source_Workbook2;
    std::string modified_time_file1;
    std::string modified_time_file2;
    std::string lastExcelformat = "xls";
    double lastOpentime = 0;

    // Button captions.
    const std::string Button_openfile1_title = "打开表1";
    const std::string Button_openfile2_title = "打开表2";
    const std::string Button_exchange_title = "交换表1与表2";
    const std::string Button_vlookup_title = "开始数据匹配";

    // The program-wide tips flag.
    bool CheckVar_disptip = false;

    // Guards the slot fields and the pair store against a task reading them
    // while the GUI thread rewrites them. A task copies what it needs with
    // snapshot() (and TwoDatainListBox::pairs()); both wait while a read or
    // refresh of a slot is under way on another thread, so a task never sees
    // a slot half rewritten, and a later refresh cannot change its copy.
    mutable std::mutex stateMutex;
    SlotSnapshot snapshot(int slot) const;
    // Marks a read or refresh under way (nested calls count).
    class RefreshScope {
      public:
        explicit RefreshScope(PyWinDesign& app);
        ~RefreshScope();
        RefreshScope(const RefreshScope&) = delete;
        RefreshScope& operator=(const RefreshScope&) = delete;

      private:
        PyWinDesign& app_;
    };
    // With stateMutex held by `lock`: waits until no refresh of another thread is under way.
    void waitForRefreshes(std::unique_lock<std::mutex>& lock) const;

    // Whether a worker task is alive; the opening operations refuse then.
    std::function<bool()> workerAlive = [] { return false; };

    // --- shell (app/) ---
    void print(const std::string& line) const;  // one console line
    double now() const { return clock_(); }
    void create_ToolTip(const std::string& widget, const std::string& text);
    void changedisptip();
    // Layouts.
    void displayVennick();
    void movetorightorbottom();
    void hideorDisplayCombobox1(bool action);

    // --- workbook slots (sources/slots.cpp) ---
    void openFile1();
    void openFile2();
    void dragged_files1(const std::vector<std::string>& names);
    void dragged_files2(const std::vector<std::string>& names);
    void readinitXls1(const std::string& path, const ReadOptions& options = {});
    void readinitXls2(const std::string& path, const ReadOptions& options = {});
    void readConfig1(const ReadOptions& options = {});
    void readConfig2(const ReadOptions& options = {});

  private:
    void setUpWindow();
    void setIcon();
    void applyLayout(const struct LayoutTable& table);
    void openFile(int slot);
    void draggedFiles(int slot, const std::vector<std::string>& names);
    void readinitXls(int slot, const std::string& path, const ReadOptions& options);
    void readConfig(int slot, const ReadOptions& options);
    std::shared_ptr<const formats::Workbook> reloadIfChanged(int slot, const std::string& path,
                                                             bool printLine);

    std::function<double()> clock_;
    std::function<void(const std::string&)> console_;
    // Reads and refreshes under way, per thread (guarded by stateMutex).
    std::map<std::thread::id, int> refreshing_;
    mutable std::condition_variable refreshDone_;
};

// Wall-clock seconds with fraction.
double wallClockSeconds();

}  // namespace tv
