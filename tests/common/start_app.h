// The application on a test harness's window, started as the program starts
// it: the clock and the console are the test's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/PyWinDesign.h"
#include "sources/TwoDatainListBox.h"

namespace tv::test {

template <class Harness>
void startApp(Harness& h, std::unique_ptr<PyWinDesign>& app,
              std::unique_ptr<TwoDatainListBox>& pairs, const double& clock,
              std::vector<std::string>& console) {
    app = std::make_unique<PyWinDesign>(
        h.port(), [&clock] { return clock; },
        [&console](const std::string& line) { console.push_back(line); });
    pairs = std::make_unique<TwoDatainListBox>(*app, 10);
    app->Twodatainlistbox = pairs.get();
    h.connect(*app);
}

}  // namespace tv::test
