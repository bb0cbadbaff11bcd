// The window contract against the real Tk window (under Xvfb).
#include "common/window_contract.h"
#include "tk_harness.h"

namespace tv::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Tk, WindowContract, TkHarness);
}
