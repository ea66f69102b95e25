// The wake-up channel with which a later start asks the running copy to
// bring its window to the front: a seqpacket Unix socket file that only the
// copy holding the data folder binds. A connection is the request: once the
// kernel has queued it, the running copy takes it when its loop next looks,
// however busy it is now. The kernel tells each side the other's user
// (SO_PEERCRED), and each deals with its own user only: the running copy
// heeds only its user's requests, and a later start trusts only a listener
// of its user.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace torvek::platform {

// The longest socket path: the address's 108 bytes less the final NUL.
inline constexpr std::size_t kMaxSocketPath = 107;

class PresentListener {
 public:
  // Binds the socket file `path` (mode 0600) and listens on it. A socket
  // file that a copy which ended left there is removed first; anything else
  // at the name stays, and the bind fails. The system's error text when it
  // cannot be bound (a path longer than kMaxSocketPath among them).
  static Result<PresentListener, std::string> bind(const std::filesystem::path& path);

  PresentListener(PresentListener&& other) noexcept;
  PresentListener& operator=(PresentListener&& other) noexcept;
  PresentListener(const PresentListener&) = delete;
  PresentListener& operator=(const PresentListener&) = delete;
  // Closes the socket and removes its file while the name is still its own.
  ~PresentListener();

  // Readable whenever a request waits; not inherited by child processes.
  int fd() const noexcept { return fd_; }

  // Accepts every waiting connection without blocking and closes each;
  // true when one of them came from this process's user. Connections of
  // other users count for nothing.
  bool take_requests();

 private:
  PresentListener(std::filesystem::path path, int fd, dev_t device, ino_t inode)
      : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}
  void close_and_remove() noexcept;

  std::filesystem::path path_;
  int fd_ = -1;
  dev_t device_ = 0;  // the socket file as bound, so that only it is removed
  ino_t inode_ = 0;
};

enum class PresentAnswer {
  Presented,   // a listener of this user has the request
  NoListener,  // nothing listens there, or its queue is full
  OtherUser,   // the listener belongs to another user: nothing is trusted
};

// Asks the listener at `path` to bring its window forward, without waiting.
PresentAnswer ask_to_present(const std::filesystem::path& path);

}  // namespace torvek::platform
