// The stored record of one server (ServerProfile: its id, its settings and
// its times) and the document of the profile file (ProfilesFile). Neither
// ever holds a desktop token.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "profiles/server_settings.hpp"

namespace torvek {

// A UTC instant with nanosecond resolution.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// The settings are its base, so that `profile.host` and the like name them
// directly; the JSON forms keep "id" first all the same.
struct ServerProfile : ServerSettings {
  std::string id;
  UtcTime created_at{};
  UtcTime updated_at{};
  std::optional<UtcTime> last_seen_at;
  std::optional<std::string> last_status;  // "connected" or "error"

  ServerSettings& settings() noexcept { return *this; }
  const ServerSettings& settings() const noexcept { return *this; }

  friend bool operator==(const ServerProfile&, const ServerProfile&) = default;
};

struct ProfilesFile {
  std::vector<ServerProfile> profiles;  // in order of creation
  std::optional<std::string> active_id;

  friend bool operator==(const ProfilesFile&, const ProfilesFile&) = default;
};

}  // namespace torvek
