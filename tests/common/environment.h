// Setting an environment variable of the test process (inherited by the
// programs it starts); the empty value removes it.
#pragma once

#include <cstdlib>
#include <string>

namespace tv::test {

inline void setEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    if (value.empty()) unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace tv::test
