#include "lib/setup_recovery.hpp"

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/files.hpp"
#include "platform/text_encoding.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/profiles_file.hpp"

namespace torvek {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// True when the path's metadata can be read (a directory counts).
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status);
}

// The text of a file, or `Store` with the system's text.
AppResult<std::string> read_whole(const fs::path& path) {
  auto text = platform::read_file(path);
  if (!text) return AppError::store(std::move(text).error().text);
  return std::move(text).value();
}

// The document in `text`, or `Store` with the reason it is none.
AppResult<ProfilesFile> parse_document(const std::string& text) {
  if (!platform::is_valid_utf8(text)) return AppError::store(std::string(kNotUtf8));
  auto file = load_profiles_file(text);
  if (!file) return AppError::from_json_error(file.error());
  return std::move(file).value();
}

// Moves the unparsable recovery file to the first free broken name; the
// name it now has.
Result<fs::path, std::string> set_aside(const fs::path& recovery) {
  const std::string base = recovery.string() + std::string(kBrokenRecoverySuffix);
  for (unsigned number = 0;; ++number) {
    const fs::path target =
        number == 0 ? fs::path(base) : fs::path(base + "." + std::to_string(number));
    auto moved = platform::move_to_free_name(recovery, target);
    if (!moved) return std::move(moved).error();
    if (*moved == platform::MoveOutcome::Moved) return target;
  }
}

}  // namespace

Result<ProfilesFile, LoadFailure> load_profiles_at_start(const fs::path& profile_file) {
  const auto failed = [](AppError error, const fs::path& file) {
    return LoadFailure{std::move(error), file};
  };
  if (metadata_readable(profile_file)) {
    auto text = read_whole(profile_file);
    if (!text) return failed(std::move(text).error(), profile_file);
    auto document = parse_document(*text);
    if (!document) return failed(std::move(document).error(), profile_file);
    return std::move(document).value();
  }
  const fs::path recovery = store_temp_path(profile_file);
  if (!metadata_readable(recovery)) return ProfilesFile{};
  auto text = read_whole(recovery);
  if (!text) return failed(std::move(text).error(), recovery);
  auto recovered = parse_document(*text);
  if (!recovered) {
    // With the profile file absent, no save was ever committed: this is the
    // first one, cut short. It is kept, under a name that says so.
    auto moved = set_aside(recovery);
    if (!moved) return failed(std::move(recovered).error(), recovery);
    const std::string line =
        "완료되지 않은 프로필 저장 파일을 " + moved->string() +
        "(으)로 옮기고 빈 프로필 목록으로 시작합니다: " + recovered.error().detail() + "\n";
    (void)std::fputs(line.c_str(), stderr);  // nothing more to do if stderr fails
    return ProfilesFile{};
  }
  // The file read becomes the profile file as it is; nothing is written
  // over it, so a failure here loses nothing.
  (void)platform::replace_file(recovery, profile_file);
  return std::move(recovered).value();
}

}  // namespace torvek
