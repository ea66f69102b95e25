// Reading a whole file, writing a file so that it survives a crash, putting
// one file in place of another and moving one to a free name: the steps with
// which the profile file is loaded, replaced and recovered. Errors are the
// operating system's texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace torvek::platform {

// Why a file could not be read: the system's error text.
struct ReadFailure {
  std::string text;
};

// The whole content of `path`; a file that cannot be opened or read (a
// directory among them) gives the system's error text.
Result<std::string, ReadFailure> read_file(const std::filesystem::path& path);

// Creates or truncates `path`, writes `contents` and flushes it to the disk
// before returning.
Result<void, std::string> write_file_flushed(const std::filesystem::path& path,
                                             std::string_view contents);

// Renames the file `from` to `to`, replacing a file of that name. On Linux
// the rename replaces `to` atomically and the folder is then flushed; on
// Windows an existing `to` is deleted first (DeleteFileW), then the file is
// moved (MoveFileExW with MOVEFILE_REPLACE_EXISTING), so a failure of the
// move leaves `to` missing and `from` in place.
Result<void, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// How a move to a name that must be free ended.
enum class MoveOutcome { Moved, NameTaken };

// Renames `from` to `to` only when nothing has the name `to` (checked and
// done in one step, so an existing file is never replaced); NameTaken
// leaves both as they were. After a move the folder is flushed.
Result<MoveOutcome, std::string> move_to_free_name(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

}  // namespace torvek::platform
