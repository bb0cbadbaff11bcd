// A window port that behaves like the Tk window towards threads: a request
// made on another thread is queued for the GUI thread (the thread that made
// the port) and the caller waits until the GUI thread has carried it out in
// pumpUntil(). Wraps the in-memory window, so that tests of the worker run
// its requests where the program runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "app/window_port.h"

namespace tv::test {

// Every override hands its call to gui(), which runs it at once on the GUI thread and queues it
// from elsewhere. A worker's request finishes only while the GUI thread is inside pumpUntil(), so
// a test must not join a worker that still has requests to make without pumping first.
class GuiThreadPort : public WindowPort {
  public:
    // The constructing thread becomes the GUI thread for good. The inner port is not owned and has
    // to outlive this object.
    explicit GuiThreadPort(WindowPort& inner) : inner_(inner), gui_(std::this_thread::get_id()) {}

    // Needs no lock, because gui_ is set in the constructor and not changed later.
    bool onGuiThread() const { return std::this_thread::get_id() == gui_; }
    // Carries out queued requests until `done` holds. GUI thread only.
    void pumpUntil(const std::function<bool()>& done) {
        // Each round empties the queue, tests `done`, then sleeps briefly. `done` is called
        // without the lock, so it may itself call queuedRequests() or any request of this port.
        for (;;) {
            std::unique_lock lock(mutex_);
            while (!queue_.empty()) {
                // The job is moved out and removed before the lock is released, as other threads
                // may add to the queue while it runs.
                auto job = std::move(queue_.front());
                queue_.pop_front();
                // Holding the lock during the job would block every thread that wants to queue a
                // request, and would deadlock if the job itself reached this mutex, which is not
                // recursive.
                lock.unlock();
                job();
                lock.lock();
            }
            lock.unlock();
            // Tested after the queue has been emptied, so requests already waiting are served even
            // when `done` holds from the start. One that arrives later waits for the next
            // pumpUntil().
            if (done()) return;
            lock.lock();
            // The timeout is needed because `done` can become true without anything being queued,
            // and then nobody notifies. The predicate catches a request queued while the lock was
            // free just before.
            queued_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
        }
    }
    // Requests carried out for other threads so far.
    int queuedRequests() const {
        // The count goes up when a request is queued, and calls made on the GUI thread itself are
        // not counted.
        std::lock_guard lock(mutex_);
        return queuedCount_;
    }

    void setTitle(const std::string& t) override {
        // Capturing the arguments by reference is sound here and in the methods below, since gui()
        // does not return before the lambda has run.
        gui([&] { inner_.setTitle(t); });
    }
    std::string title() override {
        return gui([&] { return inner_.title(); });
    }
    void setResizable(bool r) override {
        gui([&] { inner_.setResizable(r); });
    }
    bool resizable() override {
        return gui([&] { return inner_.resizable(); });
    }
    void setGeometry(const WindowGeometry& g) override {
        gui([&] { inner_.setGeometry(g); });
    }
    WindowGeometry geometry() override {
        return gui([&] { return inner_.geometry(); });
    }
    int screenWidth() override {
        return gui([&] { return inner_.screenWidth(); });
    }
    int screenHeight() override {
        return gui([&] { return inner_.screenHeight(); });
    }
    bool setIconFile(const std::string& p) override {
        return gui([&] { return inner_.setIconFile(p); });
    }
    void createWidgets(const std::vector<WidgetSpec>& s) override {
        gui([&] { inner_.createWidgets(s); });
    }
    void place(const std::string& w, Rect r) override {
        gui([&] { inner_.place(w, r); });
    }
    void placeWidth(const std::string& w, int width) override {
        gui([&] { inner_.placeWidth(w, width); });
    }
    void unplace(const std::string& w) override {
        gui([&] { inner_.unplace(w); });
    }
    std::optional<Rect> placement(const std::string& w) override {
        return gui([&] { return inner_.placement(w); });
    }
    void setCaption(const std::string& w, const std::string& t) override {
        gui([&] { inner_.setCaption(w, t); });
    }
    std::string caption(const std::string& w) override {
        return gui([&] { return inner_.caption(w); });
    }
    void setTooltip(const std::string& w, const std::string& t) override {
        gui([&] { inner_.setTooltip(w, t); });
    }
    std::string tooltip(const std::string& w) override {
        return gui([&] { return inner_.tooltip(w); });
    }
    void setTipsEnabled(bool e) override {
        gui([&] { inner_.setTipsEnabled(e); });
    }
    void setEditText(const std::string& w, const std::string& t) override {
        gui([&] { inner_.setEditText(w, t); });
    }
    std::string editText(const std::string& w) override {
        return gui([&] { return inner_.editText(w); });
    }
    void setComboValues(const std::string& w, const std::vector<std::string>& v) override {
        gui([&] { inner_.setComboValues(w, v); });
    }
    std::vector<std::string> comboValues(const std::string& w) override {
        return gui([&] { return inner_.comboValues(w); });
    }
    void setComboCurrent(const std::string& w, int i) override {
        gui([&] { inner_.setComboCurrent(w, i); });
    }
    int comboCurrent(const std::string& w) override {
        return gui([&] { return inner_.comboCurrent(w); });
    }
    void setComboText(const std::string& w, const std::string& t) override {
        gui([&] { inner_.setComboText(w, t); });
    }
    std::string comboText(const std::string& w) override {
        return gui([&] { return inner_.comboText(w); });
    }
    void setListLines(const std::string& w, const std::vector<std::string>& l) override {
        gui([&] { inner_.setListLines(w, l); });
    }
    std::vector<std::string> listLines(const std::string& w) override {
        return gui([&] { return inner_.listLines(w); });
    }
    void selectListLines(const std::string& w, const std::vector<int>& p) override {
        gui([&] { inner_.selectListLines(w, p); });
    }
    std::vector<int> listSelection(const std::string& w) override {
        return gui([&] { return inner_.listSelection(w); });
    }
    void bindMenu(const std::string& w, const std::vector<MenuEntry>& e) override {
        gui([&] { inner_.bindMenu(w, e); });
    }
    void onCommand(const std::string& w, std::function<void()> a) override {
        // Moving the action out is fine because the lambda runs once. Only the registration passes
        // through gui(); the action itself is not wrapped and runs on whatever thread the inner
        // port calls it.
        gui([&] { inner_.onCommand(w, std::move(a)); });
    }
    void onSelect(const std::string& w, std::function<void()> a) override {
        gui([&] { inner_.onSelect(w, std::move(a)); });
    }
    void onDrop(const std::string& w,
                std::function<void(const std::vector<std::string>&)> a) override {
        gui([&] { inner_.onDrop(w, std::move(a)); });
    }
    void messageBox(BoxKind k, const std::string& t, const std::string& x) override {
        // A worker that shows a box stays blocked until the inner call returns, as with the
        // questions below.
        gui([&] { inner_.messageBox(k, t, x); });
    }
    bool askYesNo(const std::string& t, const std::string& x) override {
        return gui([&] { return inner_.askYesNo(t, x); });
    }
    Answer askYesNoCancel(const std::string& t, const std::string& x) override {
        return gui([&] { return inner_.askYesNoCancel(t, x); });
    }
    std::string askOpenFile(const std::string& t, const std::vector<FileType>& f) override {
        return gui([&] { return inner_.askOpenFile(t, f); });
    }
    std::string askSaveFile(const std::string& t, const std::vector<FileType>& f,
                            const std::string& i, const std::string& e) override {
        return gui([&] { return inner_.askSaveFile(t, f, i, e); });
    }
    std::string askDirectory(const std::string& t) override {
        return gui([&] { return inner_.askDirectory(t); });
    }
    std::string askColor(const std::string& t, const std::string& c) override {
        return gui([&] { return inner_.askColor(t, c); });
    }
    std::optional<long long> askInteger(const std::string& t, const std::string& p, long long i,
                                        long long lo, long long hi) override {
        // An empty optional from the inner port is still a result: gui() stores it inside its own
        // optional and returns it unchanged.
        return gui([&] { return inner_.askInteger(t, p, i, lo, hi); });
    }
    std::optional<std::vector<std::string>> inputDialog(const InputRequest& r) override {
        return gui([&] { return inner_.inputDialog(r); });
    }
    std::optional<double> askFloat(const std::string& t, const std::string& p, double i, double lo,
                                   double hi) override {
        return gui([&] { return inner_.askFloat(t, p, i, lo, hi); });
    }
    int createBusyNotice(const std::string& t, int x, int y) override {
        return gui([&] { return inner_.createBusyNotice(t, x, y); });
    }
    void destroyBusyNotice(int h) override {
        gui([&] { inner_.destroyBusyNotice(h); });
    }
    void redraw() override {
        gui([&] { inner_.redraw(); });
    }

  private:
    template <class F>
    auto gui(F&& f) -> decltype(f()) {
        using R = decltype(f());
        // Queueing here would deadlock: the GUI thread would wait for a job that it alone can
        // carry out.
        if (onGuiThread()) return f();
        // These locals live on the waiting thread's stack and the queued job refers to them, which
        // holds because this function does not leave before `done` is set.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        // std::optional<void> is not allowed, so a void call uses an int that is never filled.
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
        {
            // The block ends before the wait below, so the queue's mutex is free again for
            // pumpUntil() to take the job.
            std::lock_guard lock(mutex_);
            ++queuedCount_;
            queue_.push_back([&] {
                // An exception is carried back to the thread that made the request; otherwise it
                // would leave pumpUntil() on the GUI thread and the caller would wait forever.
                try {
                    if constexpr (std::is_void_v<R>)
                        f();
                    else
                        result.emplace(f());
                } catch (...) {
                    error = std::current_exception();
                }
                // The lock is held through notify_all(): the waiting thread cannot get past its
                // wait, and so destroy cv, until the notification is over.
                std::lock_guard l(m);
                done = true;
                cv.notify_all();
            });
        }
        queued_.notify_all();
        std::unique_lock lock(m);
        // The predicate covers a job that finished before this wait began, as well as spurious
        // wakeups.
        cv.wait(lock, [&] { return done; });
        if (error) std::rethrow_exception(error);
        // Reached only without an error, so the result has been filled.
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }

    WindowPort& inner_;
    std::thread::id gui_;
    // Guards queue_ and queuedCount_; mutable so that the const queuedRequests() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    // Taken from the front and filled at the back, so requests are carried out in the order in
    // which they were queued.
    std::deque<std::function<void()>> queue_;
    int queuedCount_ = 0;
};

}  // namespace tv::test
