// FileDescriptor: one open POSIX file descriptor (a file, a folder or a
// socket), closed when its holder goes. Used by the Linux sources of this
// folder only.
#pragma once

#include <utility>

#include <unistd.h>

namespace torvek::platform {

class FileDescriptor {
 public:
  // Takes `fd` as returned by open(), socket() or accept(): -1 holds nothing.
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it from then on.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes now and reports the result (close can report a failed write-back).
  bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

}  // namespace torvek::platform
