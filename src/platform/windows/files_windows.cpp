// The profile file's replacement on Windows: the temporary file is written
// and flushed, an existing target is deleted (DeleteFileW), then the file is
// moved into place (MoveFileExW with MOVEFILE_REPLACE_EXISTING). A move to a
// free name is MoveFileExW without that flag, which refuses an existing name.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace torvek::platform {

namespace {

// Sole owner of a file handle. CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so
// that value also marks a closed one.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // The member is cleared before the result is known, so the destructor never closes the handle a
  // second time, even when closing failed.
  bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

}  // namespace

Result<std::string, ReadFailure> read_file(const std::filesystem::path& path) {
  // Other readers may share the file, but the open fails while someone has it open for writing.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return ReadFailure{last_os_error_text()};
  std::string contents;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
      return ReadFailure{last_os_error_text()};
    // A successful read of zero bytes is the end of the file: 40000 bytes arrive as 16384, 16384
    // and 7232, then 0.
    if (got == 0) break;
    contents.append(buffer, got);
  }
  return contents;
}

Result<void, WriteFailure> write_private_file_flushed(const std::filesystem::path& path,
                                                      std::string_view contents,
                                                      const std::filesystem::path&) {
  // A symbolic link or junction at the name is left alone, never followed.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // No system call failed here, so the flag alone tells the caller why. A name that does not exist
  // yet passes on.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return WriteFailure{true, {}};
  // Reads the error when called, which is before the Handle's destructor can change it.
  const auto failure = [] { return WriteFailure{false, last_os_error_text()}; };
  // No sharing: nobody else can open the file until it is closed. An earlier file of this name is
  // emptied.
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return failure();
  while (!contents.empty()) {
    // WriteFile takes a 32-bit count, so 3 GiB go out in three or more rounds of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), contents.data(), chunk, &written, nullptr)) return failure();
    // Advances by what was really written, so a short write is continued.
    contents.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return failure();
  // Closed by hand because the destructor would swallow a failure.
  if (!file.close()) return failure();
  return {};
}

Result<void, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!DeleteFileW(to.c_str())) return last_os_error_text();
  }
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return last_os_error_text();
  return {};
}

Result<MoveOutcome, std::string> move_to_free_name(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
  // The move itself tests the name, so no other process can take it between a check and the move.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return MoveOutcome::Moved;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return MoveOutcome::NameTaken;
  // last_os_error_text reads the thread's last error, so the saved code is put back first.
  SetLastError(code);
  return last_os_error_text();
}

}  // namespace torvek::platform
