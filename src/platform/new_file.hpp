// A file that this program creates and writes from the start (a downloaded
// backup): created only where nothing exists yet, so an existing file is
// never overwritten, written piece by piece, then synced to the disk and
// closed with the results checked. Every call blocks: callers run them on
// the blocking pool. Errors are the operating system's texts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "core/result.hpp"

namespace torvek::platform {

// Creates `folder` and every missing parent; an existing folder is fine.
Result<void, std::string> create_folders(const std::filesystem::path& folder);

class NewFile {
 public:
  struct CreateError {
    bool exists = false;  // something is already at the path
    std::string text;
  };

  // Creates the file exclusively (O_CREAT | O_EXCL; CREATE_NEW on Windows).
  static Result<NewFile, CreateError> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Closes the file if it is still open (it stays where it is).
  ~NewFile();

  const std::filesystem::path& path() const noexcept { return path_; }

  // Writes every byte, in calls of at most `largest_write` bytes each (a
  // file system may take large writes much more slowly than a series of
  // smaller ones).
  Result<void, std::string> write_all(std::span<const char> bytes, std::size_t largest_write);
  // Writes the file's data through to the disk (fdatasync), then closes it;
  // a failed write-back, at the sync or at the close, is reported.
  Result<void, std::string> finish();
  // Closes the file if open and deletes it; failures are ignored.
  void remove() noexcept;

 private:
  NewFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void close_quietly() noexcept;

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace torvek::platform
