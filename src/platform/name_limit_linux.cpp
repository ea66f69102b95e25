/*
 * Asks pathconf for the folder's name limit; -1, meaning an error or no fixed limit, gives 255.
 */
#include <unistd.h>

#include "platform/name_limit.hpp"

namespace torvek::platform {

std::size_t longest_file_name(const std::filesystem::path& folder) {
  constexpr std::size_t kCommonLimit = 255;
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) return kCommonLimit;
  return static_cast<std::size_t>(limit);
}

}  // namespace torvek::platform
