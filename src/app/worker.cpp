// The single worker: the match run, the tools, exchange and reopen run on it
// so that the window keeps answering. At most one lives; the user stops it
// with 中止程序 and it returns at its next check point.
#include <exception>
#include <iostream>

#include "app/PyWinDesign.h"

namespace tv {

int PyWinDesign::liveThreads() const {
    std::lock_guard lock(worker_->mutex);
    return 1 + worker_->live;
}

void PyWinDesign::thread_it(std::function<void()> func) {
    const int count = liveThreads();
    if (count > max_thread_num) {
        print("开启新线程失败！");
        return;
    }
    std::shared_ptr<WorkerState> state = worker_;
    {
        std::lock_guard lock(state->mutex);
        ++state->live;
    }
    print("开启新线程成功： 当前线程数: " + std::to_string(count));
    running_signal = true;
    taskText_.clear();
    taskDone_ = false;
    // The program does not wait for it: closing the window ends the process.
    // The application object outlives every worker (its destructor waits).
    WindowPort* window = &mainWindow;
    std::thread worker([this, state, window, func = std::move(func)] {
        try {
            func();
        } catch (const TaskAborted&) {
            // stopped at a check point; the message is shown already
        } catch (const std::exception& e) {
            // a failure the operation did not handle ends the task quietly
            std::cerr << e.what() << std::endl;
        } catch (...) {
        }
        endTaskStatus();
        // A result that could not be opened is told after the task's own boxes.
        for (;;) {
            std::vector<std::string> failures;
            {
                std::lock_guard lock(state->mutex);
                if (state->openFailures.empty()) {
                    --state->live;
                    break;
                }
                failures.swap(state->openFailures);
            }
            for (const auto& text : failures) {
                try {
                    window->showInfo("提示", text);
                } catch (...) {
                }
            }
        }
        state->ended.notify_all();
    });
    worker.detach();
}

void PyWinDesign::stopall() {
    if (!workerAlive()) return;
    if (mainWindow.askYesNo("请确认", "是否中止正在运行的任务？（Y/N）")) running_signal = false;
}

void PyWinDesign::checkpoint() {
    if (running_signal) return;
    mainWindow.showInfo("提示", "已中止！");
    throw TaskAborted{};
}

void PyWinDesign::taskStatus(const std::string& text) {
    mainWindow.setCaption("statusbar_bottom3", text);
    taskText_ = text;
}

void PyWinDesign::closingStatus(const std::string& text) {
    mainWindow.setCaption("statusbar_bottom3", text);
    taskText_.clear();
}

void PyWinDesign::taskDone() { taskDone_ = true; }

void PyWinDesign::endTaskStatus() {
    if (taskText_.empty()) return;
    try {
        if (mainWindow.caption("statusbar_bottom3") == taskText_)
            mainWindow.setCaption("statusbar_bottom3", taskDone_ ? "已完成" : "已中止！");
        mainWindow.redraw();
    } catch (...) {
        // the window is going away
    }
    taskText_.clear();
}

void PyWinDesign::waitForWorker() {
    std::unique_lock lock(worker_->mutex);
    worker_->ended.wait(lock, [&] { return worker_->live == 0; });
}

PyWinDesign::~PyWinDesign() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->appGone = true;
    }
    waitForWorker();
}

}  // namespace tv
