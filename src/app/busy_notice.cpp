#include "app/busy_notice.h"

#include <mutex>

#include "app/window_port.h"

namespace tv {

namespace {

// The program-wide reference to the notice created last.
struct CurrentNotice {
    std::mutex mutex;
    WindowPort* port = nullptr;
    int handle = 0;
};

CurrentNotice& newWindow() {
    static CurrentNotice current;
    return current;
}

}  // namespace

void newWindows::createNewWindow() {
    // Placed for 440 x 300 whatever its real size; integer division truncates
    // toward zero.
    int x = (port_.screenWidth() - 440) / 2;
    int y = (port_.screenHeight() - 300) / 2;
    int handle = port_.createBusyNotice(str_display, x, y);
    CurrentNotice& current = newWindow();
    std::lock_guard lock(current.mutex);
    current.port = &port_;
    current.handle = handle;
}

void newWindows::killNewWindow() {
    CurrentNotice& current = newWindow();
    WindowPort* port = nullptr;
    int handle = 0;
    {
        std::lock_guard lock(current.mutex);
        port = current.port;
        handle = current.handle;
    }
    if (port) port->destroyBusyNotice(handle);
}

}  // namespace tv
