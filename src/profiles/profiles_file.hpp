// "profiles.json" on disk: the write sequence through "profiles.json.tmp",
// which lets the next start recover from an interrupted write.
#pragma once

#include <filesystem>

#include "core/app_error.hpp"
#include "profiles/server_profile.hpp"

namespace torvek {

// The profile file's path with its extension replaced by "json.tmp":
// ".../profiles.json" gives ".../profiles.json.tmp".
std::filesystem::path store_temp_path(const std::filesystem::path& path);

// Writes the pretty document to store_temp_path(path), flushes it, then puts
// it in place of `path`. Both files are private to their user (0600, or the
// profile file's own stricter mode). Every failure is `Store`, with the
// system's text or, when a symbolic link or another entry that is not a
// regular file holds the temporary name, a refusal naming it (the entry and
// what it points to stay untouched): a failed temporary write leaves `path`
// untouched; a failed replacement leaves the temporary file holding the new
// document. Synchronous; nothing is retried.
AppResult<void> write_profiles_file(const std::filesystem::path& path, const ProfilesFile& file);

}  // namespace torvek
