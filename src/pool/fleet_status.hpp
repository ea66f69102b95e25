// FleetStatus: the in-memory status of one profile, sent to the interface
// on the "fleet-status" event and in the polling commands' replies; never
// stored in a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace torvek {

enum class ConnState { Connected, Reconnecting, Error, Disconnected };

std::string_view conn_state_name(ConnState state) noexcept;

struct FleetStatus {
  std::string profile_id;
  ConnState state = ConnState::Disconnected;
  std::optional<std::string> error;
  std::optional<std::string> version;
  std::optional<std::string> self_ip;
  std::optional<std::int64_t> server_time;  // Unix seconds
  std::optional<std::int64_t> last_ok_at;   // Unix seconds

  friend bool operator==(const FleetStatus&, const FleetStatus&) = default;
};

// One object with all seven keys in order, absent values as null.
nlohmann::ordered_json status_to_json(const FleetStatus& status);

// That object as compact text: the payload of the "fleet-status" event.
std::string to_json(const FleetStatus& status);

// The objects in an array; [] for none.
nlohmann::ordered_json statuses_to_json(const std::vector<FleetStatus>& statuses);

}  // namespace torvek
