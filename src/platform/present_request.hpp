// The request with which a later start asks the running copy to bring its
// window to the front: one datagram on an abstract Unix socket (no file, gone
// with the process that bound it). The kernel stamps every datagram with its
// sender's user, and only requests from this process's own user count.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace torvek::platform {

// The longest socket name (the abstract name's bytes after its leading NUL).
inline constexpr std::size_t kMaxSocketName = 107;

class PresentListener {
 public:
  // Binds the abstract socket `name`; the system's error text when it cannot
  // be bound (a name longer than kMaxSocketName, or a name in use).
  static Result<PresentListener, std::string> bind(std::string_view name);

  PresentListener(PresentListener&& other) noexcept;
  PresentListener& operator=(PresentListener&& other) noexcept;
  PresentListener(const PresentListener&) = delete;
  PresentListener& operator=(const PresentListener&) = delete;
  ~PresentListener();

  // Readable whenever a datagram waits; not inherited by child processes.
  int fd() const noexcept { return fd_; }

  // Reads every waiting datagram without blocking; true when one of them is a
  // request from this process's user. Anything else is dropped.
  bool take_requests();

 private:
  explicit PresentListener(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// Sends the request to the socket `name` without waiting; false when nothing
// listens there or it cannot be sent.
bool send_present_request(std::string_view name);

}  // namespace torvek::platform
