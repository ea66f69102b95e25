#include "lib/setup.hpp"

#include <system_error>

#include "commands/app_state.hpp"
#include "lib/background_poller.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/os_error.hpp"
#include "platform/text_encoding.hpp"
#include "pool/connection_pool.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/profile_store.hpp"
#include "profiles/profiles_file.hpp"

namespace torvek {

namespace fs = std::filesystem;

namespace {

// The shell's word for a folder it cannot resolve.
constexpr std::string_view kUnknownPath = "unknown path";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// True when the path's metadata can be read (a directory counts).
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status);
}

AppResult<ProfilesFile> read_profile_document(const fs::path& path) {
  auto text = platform::read_file(path);
  if (!text) return AppError::store(std::move(text).error().text);
  if (!platform::is_valid_utf8(*text)) return AppError::store(std::string(kNotUtf8));
  auto file = load_profiles_file(*text);
  if (!file) return AppError::from_json_error(file.error());
  return std::move(file).value();
}

}  // namespace

AppResult<ProfilesFile> load_profiles_at_start(const fs::path& profile_file) {
  if (metadata_readable(profile_file)) return read_profile_document(profile_file);
  const fs::path recovery = store_temp_path(profile_file);
  if (!metadata_readable(recovery)) return ProfilesFile{};
  auto recovered = read_profile_document(recovery);
  if (!recovered) return recovered;
  // Recreates the profile file (the temporary file is renamed into place);
  // a failure leaves the store to write the document at its next save.
  (void)write_profiles_file(profile_file, *recovered);
  return recovered;
}

AppResult<void> setup_app(shell::AppHandle app) {
  SetupOptions options;
  options.app_data_dir = platform::roaming_app_data_dir;
  return setup_app_with(std::move(app), options);
}

AppResult<void> setup_app_with(shell::AppHandle app, const SetupOptions& options) {
  auto app_data = options.app_data_dir ? options.app_data_dir() : std::nullopt;
  if (!app_data) return AppError::store(std::string(kUnknownPath));
  const fs::path data_dir = *app_data / kDataFolderName;

  std::error_code created;
  fs::create_directories(data_dir, created);
  if (created) return AppError::store(platform::os_error_text(created.value()));

  const fs::path profile_file = data_dir / kProfileFileName;
  auto document = load_profiles_at_start(profile_file);
  if (!document) return std::move(document).error();

  auto store = std::make_shared<ProfileStore>(profile_file, std::move(document).value());
  auto pool = std::make_shared<ConnectionPool>(app, store, options.pool_limits, options.pool_clock);
  auto state = std::make_shared<AppState>();
  state->store = store;
  state->pool = pool;
  // A value registered before stays; these handles are then released.
  (void)app.manage(std::move(state));
  spawn_background_poller(std::move(store), std::move(pool));
  return {};
}

}  // namespace torvek
