/*
 * Turns a FleetStatus into JSON for the page. status_to_json builds the object that both to_json,
 * for one event, and statuses_to_json, for a list, rely on, so the two have the same shape. The
 * ordered JSON type keeps the keys in the order they are assigned.
 */
#include "pool/fleet_status.hpp"

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace torvek {

std::string_view conn_state_name(ConnState state) noexcept {
  switch (state) {
    case ConnState::Connected: return "Connected";
    case ConnState::Reconnecting: return "Reconnecting";
    case ConnState::Error: return "Error";
    case ConnState::Disconnected: return "Disconnected";
  }
  // Reached only by a value outside the enum, such as a cast integer, since the switch covers the
  // four named states.
  return "Disconnected";
}

namespace {
// Keeps an absent value as an explicit null, so its key stays in the object.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

nlohmann::ordered_json status_to_json(const FleetStatus& status) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["profileId"] = status.profile_id;
  object["state"] = std::string(conn_state_name(status.state));
  object["error"] = or_null(status.error);
  object["version"] = or_null(status.version);
  object["selfIp"] = or_null(status.self_ip);
  object["serverTime"] = or_null(status.server_time);
  object["lastOkAt"] = or_null(status.last_ok_at);
  return object;
}

std::string to_json(const FleetStatus& status) { return compact_json(status_to_json(status)); }

nlohmann::ordered_json statuses_to_json(const std::vector<FleetStatus>& statuses) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const FleetStatus& status : statuses) array.push_back(status_to_json(status));
  return array;
}

}  // namespace torvek
