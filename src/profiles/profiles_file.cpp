#include "profiles/profiles_file.hpp"

#include "platform/files.hpp"
#include "profiles/profile_json.hpp"

namespace torvek {

std::filesystem::path store_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

AppResult<void> write_profiles_file(const std::filesystem::path& path, const ProfilesFile& file) {
  std::string text;
  try {
    text = profiles_file_text(file);
  } catch (const std::exception& e) {
    return AppError::store(e.what());
  }
  const std::filesystem::path temp = store_temp_path(path);
  if (auto written = platform::write_file_flushed(temp, text); !written)
    return AppError::store(std::move(written).error());
  if (auto replaced = platform::replace_file(temp, path); !replaced)
    return AppError::store(std::move(replaced).error());
  return {};
}

}  // namespace torvek
