// How long a file name may be in a given folder: the file system's own limit
// (ext4 and most others take 255 bytes). Blocks: callers run it on the
// blocking pool.
#pragma once

#include <cstddef>
#include <filesystem>

namespace torvek::platform {

// The bytes a name in `folder` may take (pathconf's _PC_NAME_MAX), or 255
// when the system cannot say.
std::size_t longest_file_name(const std::filesystem::path& folder);

}  // namespace torvek::platform
