#include "platform/files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include "platform/file_descriptor.hpp"
#include "platform/os_error.hpp"

namespace torvek::platform {

namespace {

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

Result<void, WriteFailure> write_private_file_flushed(const std::filesystem::path& path,
                                                      std::string_view contents,
                                                      const std::filesystem::path& mode_from) {
  const auto failure = [] { return WriteFailure{false, last_os_error_text()}; };
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return WriteFailure{false, os_error_text(EISDIR)};
    if (!S_ISREG(existing.st_mode)) return WriteFailure{true, {}};
    // A fresh file: no other name of the old one (a hard link) is written
    // through, and no mode of it is inherited.
    if (::unlink(path.c_str()) != 0) return failure();
  } else if (errno != ENOENT) {
    return failure();
  }
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat model {};
  if (::stat(mode_from.c_str(), &model) == 0 && S_ISREG(model.st_mode)) mode &= model.st_mode;

  // O_EXCL: whatever took the name since the check is refused, never followed.
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file.valid()) return failure();
  // The mode exactly, whatever the process's umask left of it.
  if (::fchmod(file.get(), mode) != 0) return failure();
  while (!contents.empty()) {
    const ssize_t written = ::write(file.get(), contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return failure();
  if (!file.close()) return failure();
  return {};
}

Result<void, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error_text();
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
