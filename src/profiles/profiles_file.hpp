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
// it in place of `path`. Every failure is `Store` with the system's text:
// a failed temporary write leaves `path` untouched; a failed replacement
// leaves the temporary file holding the new document. Synchronous; nothing
// is retried.
AppResult<void> write_profiles_file(const std::filesystem::path& path, const ProfilesFile& file);

}  // namespace torvek
