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
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/busy_notice.h"
#include "app/window_port.h"
#include "matching/match_index.h"
#include "platform/opener.h"

namespace tv {

namespace formats {
class Workbook;
namespace xlsx {
class WorkbookEditor;
}
}  // namespace formats

// The ceiling on the live threads of the program at the moment a worker may
// start: with the GUI thread alone, one worker may start.
inline constexpr int max_thread_num = 1;

// Thrown by PyWinDesign::checkpoint() when the user has stopped the task; the
// worker launcher catches it. Not an std::exception, so that an operation's own
// catch of std::exception lets it through.
struct TaskAborted {};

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
    // Waits for a worker still running (the program itself never gets here:
    // it ends at once when its window is closed).
    ~PyWinDesign();
    PyWinDesign(const PyWinDesign&) = delete;
    PyWinDesign& operator=(const PyWinDesign&) = delete;

    WindowPort& mainWindow;
    TwoDatainListBox* Twodatainlistbox = nullptr;  // set at start-up

    // --- the state record, in the order of its fields ---
    bool if_display_printinfo = false;
    std::vector<int> li_selectedFieldOfsheet1;
    std::vector<std::string> li_allFieldNameOfsheet1;
    matching::MatchRecords li_effectDataOfsheet1;
    matching::KeyIndex dic_effectDataOfsheet1_NO1;
    int int_RowOfsheetField1 = 0;
    int int_maxRowofsheet1_byreader = 0;
    int int_maxColumnofsheet1_byreader = 0;
    std::vector<int> li_selectedFieldOfsheet2;
    std::vector<std::string> li_allFieldNameOfsheet2;
    matching::KeyIndex dic_effectDataOfsheet1_NO2;
    int int_RowOfsheetField2 = 0;
    matching::MatchResults li_matchResult;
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
    std::atomic<double> lastOpentime{0};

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

    // The busy notice of the match run.
    newWindows nopen_window{mainWindow};

    // --- the worker (app/worker.cpp) ---
    // Whether a worker task is alive: the live threads of the program, the GUI
    // thread included, are more than max_thread_num. The opening operations
    // refuse then. Replaceable by tests.
    std::function<bool()> workerAlive;
    // The live threads of the program: the GUI thread and the worker, if any.
    int liveThreads() const;
    // Starts func on the worker, or refuses when one is alive (console line
    // only). Called on the GUI thread.
    void thread_it(std::function<void()> func);
    template <class F, class A, class... More>
    void thread_it(F&& func, A&& arg, More&&... more) {
        thread_it(std::function<void()>(
            [f = std::forward<F>(func),
             a = std::make_tuple(std::forward<A>(arg), std::forward<More>(more)...)] {
                std::apply(f, a);
            }));
    }
    // 中止程序: asks, and on yes clears running_signal.
    void stopall();
    // The check point of every task: when running_signal is false, shows
    // "已中止！" and leaves the task by throwing TaskAborted (a busy notice held
    // by newWindows::Showing is destroyed on the way out). Otherwise nothing.
    void checkpoint();
    // Waits until no worker is alive (tests; the GUI thread never waits).
    void waitForWorker();
    // The status panel statusbar_bottom3 during a task. A text a task shows
    // while it works (taskStatus) does not outlive it: if it is still shown
    // when the task ends, it gives way to "已完成" when the task came to its
    // end (taskDone) and to "已中止！" when it was stopped, failed or was
    // cancelled. A closing text of the task's own (closingStatus) stays.
    void taskStatus(const std::string& text);
    void closingStatus(const std::string& text);
    void taskDone();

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
    // Return in a slot's path box (sources/typed_path.cpp): reads the path
    // typed there into the slot, as the open button reads a chosen file.
    void openTypedPath(int slot);
    // The workbooks named when the program is started: the first into
    // table 1, the second into table 2 (the match panel shown), as drops.
    void openFilesGiven(const std::vector<std::string>& files);
    // Forgets the workbook a slot keeps of `path`, so that the next read
    // takes the file from disk even when its time stamp, which counts whole
    // seconds, has not moved since the program wrote it.
    void forgetCachedWorkbook(const std::string& path);

    // --- exchange and reopen (sources/exchange.cpp), run on the worker ---
    void exchangeFile();
    void samewithsheet1();

    // --- saving, results, the manual (sources/results.cpp) ---
    // Writes the workbook to path with retry / save-as / cancel; gives the
    // path written or "canceled".
    std::string generalsaveExcel(formats::xlsx::WorkbookEditor& workbook, const std::string& path);
    // The absolute path of a carried data file, relative to the resource
    // folder ("res/UserGuide.doc").
    std::string resource_path(const std::string& relative) const;
    // 用户操作手册: opens res/UserGuide.doc with the desktop's word processor.
    void disHelp();
    // Opens a result with the desktop's program, without waiting for it.
    // When no program opens it, or the opener fails, an information box
    // says so and names the file: after the boxes of the task that opened
    // it (when the task ends), else as soon as the failure is known.
    void openResult(platform::ProgramKind kind, const std::string& path);

    // --- the match run (matching/) ---
    // 开始数据匹配: matches table 2's rows against table 1 and writes the
    // result sheet into table 2's workbook. Runs on the worker.
    void mainProcess();

    // --- the batch tools (tools/) ---
    // The precondition check of every tool (tools/checkReady.cpp): the path of
    // table 1's workbook to work on, or nothing when the tool must not run.
    std::optional<std::string> checkReady(int maxChoose, int ifConvertformat);
    // 拆分合并单元格, 删除空行空列, 数据简化汇总.
    void separateMergedcell();
    void clearBlankRowColumn();
    void summaryField();
    // 一表拆多表.
    void separateSheets();
    // 一行拆多行.
    void separateRows();
    // 间隔填充色.
    void changeBackcolor();
    // 插入分页符.
    void insertPagebreak();
    // 批量插入空行.
    void batchInsertrow();
    // 裁剪工作表.
    void cutSheet();
    // 照片(文件)重命名: copies the files named by a field under names built
    // from a rule, and marks in a new column whether each row's file was found.
    void renamePhoto();
    // 填充标题到列: writes the latest heading above each row into a column.
    void fillCol_bytitle();
    // The (row, column), 1-based, of a cell address such as "B3", "aa10" or
    // "$B$3"; nothing when the text is no cell address of a sheet.
    std::optional<std::pair<int, int>> excel_item_to_rowcol(const std::string& address) const;
    // 合并同类工作表: stacks the sheets of a folder's workbooks whose field row
    // holds every field of table 1's chosen sheet into one new sheet of table
    // 1's workbook, each row with the file and sheet it came from.
    void mergeSamesheets();
    // 邮件合并加照片: puts the photos named by a field into the marker cells of
    // a mail-merged Word document, saved as a new document beside it.
    void insertPhotoinword();

  private:
    void setUpWindow();
    void setIcon();
    void applyLayout(const struct LayoutTable& table);
    void openFile(int slot);
    void draggedFiles(int slot, const std::vector<std::string>& names);
    // False when the workbook could not be read (the box said why).
    bool readinitXls(int slot, const std::string& path, const ReadOptions& options);
    void readConfig(int slot, const ReadOptions& options);
    // The slot's workbook of path, read again when it changed; nothing when
    // it cannot be read, `cause` then saying why.
    std::shared_ptr<const formats::Workbook> reloadIfChanged(int slot, const std::string& path,
                                                             bool printLine,
                                                             std::string* cause = nullptr);

    std::function<double()> clock_;
    std::function<void(const std::string&)> console_;
    // Reads and refreshes under way, per thread (guarded by stateMutex).
    std::map<std::thread::id, int> refreshing_;
    mutable std::condition_variable refreshDone_;

    // The worker's count of live workers, shared with the worker thread so
    // that its last step never touches a destroyed application object.
    struct WorkerState {
        std::mutex mutex;
        std::condition_variable ended;
        int live = 0;
        // Boxes of failed openings that wait for the task's end.
        std::vector<std::string> openFailures;
        bool appGone = false;
    };
    std::shared_ptr<WorkerState> worker_ = std::make_shared<WorkerState>();
    // The running task's last working text and whether it came to its end;
    // touched by the worker only while it runs.
    std::string taskText_;
    bool taskDone_ = false;
    void endTaskStatus();
};

// Wall-clock seconds with fraction.
double wallClockSeconds();

}  // namespace tv
