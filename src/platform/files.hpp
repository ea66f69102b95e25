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

// Why a file could not be written.
struct WriteFailure {
  // A symbolic link or another entry that is neither a regular file nor a
  // folder (a pipe, a socket, a device) has the name: it was left as it is
  // and nothing was written through it. `text` is then empty.
  bool not_a_file = false;
  std::string text;  // otherwise the system's error text
};

// Writes `contents` to a new file at `path` that only its owner may read
// and write, and flushes it to the disk before returning. A regular file of
// that name is replaced (removed first, so that nothing reaches another
// name of it); a symbolic link is never followed. On Linux the new file's
// mode is 0600, or that of `mode_from` when that file exists and grants
// less (its mode is kept, never loosened); on Windows the folder's access
// rules apply, as for any new file.
Result<void, WriteFailure> write_private_file_flushed(const std::filesystem::path& path,
                                                      std::string_view contents,
                                                      const std::filesystem::path& mode_from);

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
