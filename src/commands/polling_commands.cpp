// poll_profile, poll_fleet and fleet_statuses: the page's access to polling
// and to the status map.
#include "commands/commands.hpp"
#include "pool/connection_pool.hpp"
#include "pool/polling.hpp"
#include "profiles/profile_store.hpp"

namespace torvek::commands {

namespace {

// The task that poll_fleet starts for one profile.
Task<FleetStatus> poll_fleet_task(std::shared_ptr<ConnectionPool> pool, std::string id) {
  co_return co_await poll_one(std::move(pool), std::move(id), true);
}

}  // namespace

Task<Reply> poll_profile(State state, std::string id) {
  const FleetStatus status = co_await poll_one(state->pool, std::move(id), true);
  co_return status_to_json(status);
}

Task<Reply> poll_fleet(State state) {
  std::vector<ServerProfile> profiles = co_await state->store->list();
  co_await poll_in_groups(state->pool, std::move(profiles), poll_fleet_task);
  co_return statuses_to_json(state->pool->statuses());
}

Task<Reply> fleet_statuses(State state) { co_return statuses_to_json(state->pool->statuses()); }

}  // namespace torvek::commands
