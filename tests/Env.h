#pragma once
// Sets and clears environment variables on either platform (Windows' C runtime has no
// setenv or unsetenv).

#include <cstdlib>
#include <string>

namespace lorvex::testing {

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable there
#else
  unsetenv(name);
#endif
}

}  // namespace lorvex::testing
