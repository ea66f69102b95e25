#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/new_file.hpp"
#include "platform/os_error.hpp"

namespace torvek::platform {

namespace fs = std::filesystem;

Result<void, std::string> create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return os_error_text(error.value());
  return {};
}

Result<NewFile, NewFile::CreateError> NewFile::create(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int code = errno;
    return CreateError{code == EEXIST, os_error_text(code)};
  }
  return NewFile(path, fd);
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close_quietly();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

NewFile::~NewFile() { close_quietly(); }

void NewFile::close_quietly() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Result<void, std::string> NewFile::write_all(std::span<const char> bytes,
                                             std::size_t largest_write) {
  if (fd_ < 0) return os_error_text(EBADF);
  const std::size_t most = std::max<std::size_t>(largest_write, 1);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), most));
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error_text();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void, std::string> NewFile::finish() {
  if (fd_ < 0) return os_error_text(EBADF);
  // Nothing is buffered in the program. The data reach the disk (fdatasync
  // takes the file's size with them) before the file may take its final
  // name, so a crash never leaves that name on an empty or cut file (the
  // name itself is made durable by the folder's flush after the rename).
  if (::fdatasync(fd_) != 0) {
    std::string text = last_os_error_text();
    close_quietly();
    return text;
  }
  if (::close(std::exchange(fd_, -1)) != 0) return last_os_error_text();
  return {};
}

void NewFile::remove() noexcept {
  close_quietly();
  std::error_code ignored;
  fs::remove(path_, ignored);
}

}  // namespace torvek::platform
