// An exclusive lock on a file of its own, held while the FileLock lives: the
// file is created readable and writable by its owner alone (0600), so no
// other user can open it, let alone hold its lock. The kernel releases the
// lock when the process ends in any way, a crash included; child processes
// do not inherit it. The file itself stays: a later start opens and locks
// it again.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace torvek::platform {

class FileLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldElsewhere,  // another open of the file (another process) holds it
    Unavailable,    // the file system cannot lock the file
  };

  // Opens the lock file, creating it (0600) when it is missing, without
  // locking it. A symbolic link at the name is not followed. The system's
  // error text when it cannot be opened.
  static Result<FileLock, std::string> open(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Tries to take the lock without waiting; may be called again.
  State try_lock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}

  int fd_ = -1;
};

}  // namespace torvek::platform
