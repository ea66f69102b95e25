// The profile document at start: "profiles.json" when its metadata can be
// read, else the recovery file "profiles.json.tmp" that an interrupted save
// left behind, else an empty document. Recovery never writes over the file
// it recovers from.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "profiles/server_profile.hpp"

namespace torvek {

// Why the document could not be had: the `Store` error and the file that
// could not be read or parsed (the profile file or the recovery file).
struct LoadFailure {
  AppError error;
  std::filesystem::path file;
};

// Where a recovery file that cannot be parsed is moved: this suffix after
// its name, then ".1", ".2", ... when that name is taken.
inline constexpr std::string_view kBrokenRecoverySuffix = ".broken";

// The document the store starts with. A readable profile file is read and
// parsed; any failure is fatal. Without one, a recovery file that parses is
// renamed into place (its result ignored: a failed rename leaves it where it
// is, and the store writes the document at its next save). A recovery file
// that is readable but not a document (not UTF-8 or not a ProfilesFile) is
// a first save that never finished: it is moved aside under the next free
// broken name, one line on standard error names it, and the start goes on
// with an empty document; when it cannot be moved the parse error is fatal.
// A recovery file that cannot be read at all is fatal.
Result<ProfilesFile, LoadFailure> load_profiles_at_start(const std::filesystem::path& profile_file);

}  // namespace torvek
