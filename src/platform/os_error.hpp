// The operating system's text for an error number, as file operations report
// it: "{description} (os error {n})".
#pragma once

#include <string>

namespace torvek::platform {

// `code` is an errno value on Linux and a GetLastError() value on Windows.
std::string os_error_text(int code);

// The text of the calling thread's last error (errno / GetLastError()).
std::string last_os_error_text();

}  // namespace torvek::platform
