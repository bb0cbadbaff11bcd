// Large memory pages for the program's heap.
#pragma once

namespace tv::platform {

// A sheet of a million rows fills gigabytes of memory with millions of small
// blocks; with 4 KB pages the kernel spends about as long mapping pages as
// the program spends working. The C library puts its heap on 2 MB pages when
// its malloc tunable says so, and that tunable is read only when a program
// starts: so the program starts itself once more with it set, before doing
// anything else. The copy removes the setting from its own environment again,
// so that the programs it starts inherit the environment it was given.
// Without transparent huge pages, or when the new start fails, the program
// simply goes on as it is.
void useLargePages(char** argv);

}  // namespace tv::platform
