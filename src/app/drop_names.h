// Repair of dropped file names: the drop service decodes %XX escapes byte by
// byte, so a UTF-8 name arrives with each byte as one character (U+0000 to
// U+00FF). Such a name is turned back into the UTF-8 it stands for.
#pragma once

#include <string>

namespace tv {

// `name` is UTF-8. When every character of it is at most U+00FF and those
// characters, taken as bytes, form valid UTF-8 with at least one multi-byte
// sequence, gives that UTF-8; otherwise gives `name` unchanged.
std::string repairDroppedName(const std::string& name);

}  // namespace tv
