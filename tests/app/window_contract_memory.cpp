// The window contract against the in-memory window.
#include "common/window_contract.h"
#include "memory_harness.h"

namespace tv::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, WindowContract, MemoryHarness);
}
