/*
 * Turns the document into text, writes that to a temporary file and then replaces the real file
 * with it. The steps run in this order so that `path` is touched only once the complete new text
 * has been flushed.
 */
#include "profiles/profiles_file.hpp"

#include "platform/files.hpp"
#include "profiles/profile_json.hpp"

namespace torvek {

namespace {

std::string not_a_file_text(const std::filesystem::path& temp) {
  return "임시 파일 자리에 일반 파일이 아닌 항목(심볼릭 링크 등)이 있어 저장하지 않았습니다: " +
         temp.string();
}

}  // namespace

std::filesystem::path store_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

AppResult<void> write_profiles_file(const std::filesystem::path& path, const ProfilesFile& file) {
  std::string text;
  // Building the text can throw; catching it here, before any disk access, leaves both files as
  // they were and keeps the failure an ordinary result.
  try {
    text = profiles_file_text(file);
  } catch (const std::exception& e) {
    return AppError::store(e.what());
  }
  const std::filesystem::path temp = store_temp_path(path);
  if (auto written = platform::write_private_file_flushed(temp, text, path); !written) {
    auto failure = std::move(written).error();
    if (failure.not_a_file) return AppError::store(not_a_file_text(temp));
    return AppError::store(std::move(failure.text));
  }
  if (auto replaced = platform::replace_file(temp, path); !replaced)
    return AppError::store(std::move(replaced).error());
  return {};
}

}  // namespace torvek
