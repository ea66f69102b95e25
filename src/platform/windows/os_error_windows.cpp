/*
 * Turns a Windows error code into UTF-8 text: the system's message without its trailing line
 * break, then the number, as in "Access is denied. (os error 5)". A code without a message still
 * yields "Unknown error" and its number.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/os_error.hpp"

namespace torvek::platform {

std::string os_error_text(int code) {
  wchar_t* wide = nullptr;
  // With ALLOCATE_BUFFER the system stores a new buffer's address in `wide`, hence the cast;
  // LocalFree releases it below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string description;
  if (length && wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    description.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), description.data(), bytes,
                        nullptr, nullptr);
  }
  if (wide) LocalFree(wide);
  while (!description.empty() &&
         (description.back() == '\r' || description.back() == '\n' || description.back() == ' '))
    description.pop_back();
  if (description.empty()) description = "Unknown error";
  return description + " (os error " + std::to_string(code) + ")";
}

// Call it straight after the failure, before another system call replaces the code.
std::string last_os_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

}  // namespace torvek::platform
