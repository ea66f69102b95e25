// The stored record of one server (ServerProfile) and the document of the
// profile file (ProfilesFile). Neither ever holds a desktop token.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/trust_mode.hpp"

namespace torvek {

// A UTC instant with nanosecond resolution.
using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct ServerProfile {
  std::string id;
  std::string label;
  std::string host;
  std::uint16_t port = 0;
  bool use_tls = false;
  TrustMode trust_mode = TrustMode::Strict;
  std::optional<std::string> cert_sha256;
  std::vector<std::string> tags;
  UtcTime created_at{};
  UtcTime updated_at{};
  std::optional<UtcTime> last_seen_at;
  std::optional<std::string> last_status;  // "connected" or "error"

  friend bool operator==(const ServerProfile&, const ServerProfile&) = default;
};

struct ProfilesFile {
  std::vector<ServerProfile> profiles;  // in order of creation
  std::optional<std::string> active_id;

  friend bool operator==(const ProfilesFile&, const ProfilesFile&) = default;
};

}  // namespace torvek
