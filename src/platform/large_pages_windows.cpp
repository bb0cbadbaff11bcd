#include "platform/large_pages.h"

namespace tv::platform {

// Windows gives large pages only to programs its administrator has granted
// the right to lock memory; the program runs on ordinary pages there.
void useLargePages(char**) {}

}  // namespace tv::platform
