#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace torvek::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not be in `buffer`.
  const char* description = strerror_r(code, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace torvek::platform
