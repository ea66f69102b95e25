/*
 * Fills a span from getrandom in a loop, since one call may deliver fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/random.hpp"

#include <cerrno>

#include <sys/random.h>

#include "core/panic.hpp"
#include "platform/os_error.hpp"

namespace torvek::platform {

void fill_random(std::span<std::byte> out) {
  while (!out.empty()) {
    const ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      panic("getrandom failed: " + last_os_error_text());
    }
    out = out.subspan(static_cast<std::size_t>(got));
  }
}

}  // namespace torvek::platform
