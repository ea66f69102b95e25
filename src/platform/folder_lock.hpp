// An exclusive lock on a folder, held while the FolderLock lives. The folder
// itself is locked (flock on the directory), so nothing is created in it and
// every path that leads to the same folder meets the same lock. The kernel
// releases it when the process ends in any way, a crash included; child
// processes do not inherit it.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace torvek::platform {

class FolderLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldElsewhere,  // another open of the folder (another process) holds it
    Unavailable,    // the file system cannot lock the folder
  };

  // Opens the folder without locking it; the system's error text when it
  // cannot be opened as a folder.
  static Result<FolderLock, std::string> open(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Tries to take the lock without waiting; may be called again.
  State try_lock();

  // The folder's device and inode in hexadecimal ("803-1a2b4"): the folder
  // as the kernel knows it, whatever path named it.
  const std::string& identity() const noexcept { return identity_; }

 private:
  FolderLock(int fd, std::string identity) : fd_(fd), identity_(std::move(identity)) {}

  int fd_ = -1;
  std::string identity_;
};

}  // namespace torvek::platform
