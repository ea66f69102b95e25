/*
 * Resolves the user's folders from environment variables, with fallbacks below the home folder.
 * Both application data functions share one lookup; the Downloads folder is first sought in the
 * user-dirs.dirs configuration file. Nothing is created or checked for existence.
 */
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/folders.hpp"

namespace torvek::platform {

namespace fs = std::filesystem;

namespace {

// An unset, empty or relative value counts as missing, so callers go on to their fallback.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;  // the XDG rules ignore relative paths
  return path;
}

std::optional<fs::path> home_dir() { return env_path("HOME"); }

std::optional<fs::path> xdg_data_home() {
  if (auto dir = env_path("XDG_DATA_HOME")) return dir;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in user-dirs.dirs: a quoted path that is
// absolute or starts with $HOME.
std::optional<fs::path> user_dirs_download(const fs::path& home) {
  fs::path config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  // The first line with a usable value wins; a malformed one is skipped and the search goes on. A
  // missing file yields no lines.
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    // The size check keeps a lone quote from passing as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      // Refuses a longer variable name, such as "$HOMEDIR/x", where "DIR/x" is left.
      if (!rest.empty() && rest.front() != '/') continue;
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      // The leading slashes had to go, because appending an absolute path would replace home:
      // "/Downloads" becomes "Downloads", giving /home/u/Downloads for the home /home/u.
      return rest.empty() ? home : home / rest;
    }
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() { return xdg_data_home(); }

std::optional<fs::path> local_app_data_dir() { return xdg_data_home(); }

std::optional<fs::path> downloads_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto dir = user_dirs_download(*home)) return dir;
  return *home / "Downloads";
}

std::optional<fs::path> runtime_dir() { return env_path("XDG_RUNTIME_DIR"); }

}  // namespace torvek::platform
