/*
 * Locks a directory through a read-only descriptor and names it by its device and inode. open()
 * fills in both, try_lock() then works on the descriptor alone, and closing that descriptor ends
 * the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/folder_lock.hpp"
#include "platform/os_error.hpp"

namespace torvek::platform {

Result<FolderLock, std::string> FolderLock::open(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure{last_os_error_text()};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return Failure{os_error_text(code)};
  }
  // Two 64-bit numbers take at most 16 hex digits each, so with the dash and the NUL 34 bytes
  // suffice.
  char identity[64];
  std::snprintf(identity, sizeof identity, "%llx-%llx",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  return FolderLock(fd, identity);
}

// The source is left with -1, so its destructor closes nothing and the lock stays with the new
// object.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(std::move(other.identity_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = std::move(other.identity_);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderLock::State FolderLock::try_lock() {
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return State::Held;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
  }
}

}  // namespace torvek::platform
