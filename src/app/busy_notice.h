// The busy notice: a small borderless red window on top of all others that a
// long task shows while it works.
#pragma once

#include <string>

namespace tv {

class WindowPort;

class newWindows {
  public:
    // Makes a notice object; nothing is shown.
    explicit newWindows(WindowPort& port) : port_(port) {}

    std::string str_display = "正在执行操作，请稍候...";

    // Shows the notice, its top-left corner placed for a 440 x 300 window in
    // the middle of the screen, and makes it the program's current notice.
    void createNewWindow();
    // Destroys the program's current notice (the one created last by any
    // notice object); a notice already destroyed is left alone.
    void killNewWindow();

    // Shows the notice for a scope: destroyed on every way out.
    class Showing {
      public:
        explicit Showing(newWindows& notice) : notice_(notice) { notice_.createNewWindow(); }
        ~Showing() { notice_.killNewWindow(); }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;

      private:
        newWindows& notice_;
    };

  private:
    WindowPort& port_;
};

}  // namespace tv
