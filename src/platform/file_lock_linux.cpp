/*
 * Holds an flock on a file through a descriptor that the object owns. open() only obtains the
 * descriptor, try_lock() takes the lock on it, and closing it, on destruction or when another lock
 * is moved in, gives the lock up.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.hpp"
#include "platform/os_error.hpp"

namespace torvek::platform {

Result<FileLock, std::string> FileLock::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return Failure{last_os_error_text()};
  // A pipe at the name opens too; only a regular file is a lock file.
  struct stat info {};
  // A successful fstat sets no errno, so an entry that is not a regular file gets EINVAL here.
  // Keeping the code in a variable also protects it from the close below.
  const int code = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  if (code != 0) {
    ::close(fd);
    return Failure{os_error_text(code)};
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::State FileLock::try_lock() {
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return State::Held;
    if (errno == EINTR) continue;
    // EWOULDBLOCK means that another open of the file has the lock.
    return errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable;
  }
}

}  // namespace torvek::platform
