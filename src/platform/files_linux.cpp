#include "platform/files.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/os_error.hpp"

namespace torvek::platform {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result (close can report a failed write-back).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

Result<void, std::string> last_error() { return last_os_error_text(); }

// Makes the folder's entries durable; best effort, the change itself is done.
void flush_folder_of(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

Result<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return ReadFailure{last_os_error_text()};
  std::string contents;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadFailure{last_os_error_text()};
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

Result<void, std::string> write_file_flushed(const std::filesystem::path& path,
                                             std::string_view contents) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return last_error();
  while (!contents.empty()) {
    const ssize_t written = ::write(file.get(), contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return last_error();
  if (!file.close()) return last_error();
  return {};
}

Result<void, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  // The replacement is complete; only its durability is left to the flush.
  flush_folder_of(to);
  return {};
}

Result<MoveOutcome, std::string> move_to_free_name(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return MoveOutcome::NameTaken;
    if (errno != EINVAL && errno != ENOSYS) return last_os_error_text();
    // A file system without the no-replace rename: a hard link also fails
    // when the name exists; the old name goes once the new one is in place.
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno == EEXIST) return MoveOutcome::NameTaken;
      return last_os_error_text();
    }
    if (::unlink(from.c_str()) != 0) return last_os_error_text();
  }
  flush_folder_of(to);
  return MoveOutcome::Moved;
}

}  // namespace torvek::platform
