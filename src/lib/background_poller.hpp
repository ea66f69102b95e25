// The background poller: one endless task that waits, polls every profile in
// groups, saves the profile store if it has unsaved changes, closes idle
// connections, and starts over.
#pragma once

#include <memory>
#include <string>

#include "core/runtime.hpp"
#include "pool/fleet_status.hpp"

namespace torvek {

class ConnectionPool;
class ProfileStore;

// The task of one profile in a background cycle: poll_one with one retry.
Task<FleetStatus> background_poll_task(std::shared_ptr<ConnectionPool> pool, std::string id);

// Each cycle: the pool clock's wait (the pool's cycle wait), the polls of
// `store`'s profiles in groups, `save_if_dirty`, the pool's idle close.
// Runs until the clock's wait answers false, which the program's never does.
Task<void> background_poller(std::shared_ptr<ProfileStore> store,
                             std::shared_ptr<ConnectionPool> pool);

// Starts background_poller detached on the program's runtime.
void spawn_background_poller(std::shared_ptr<ProfileStore> store,
                             std::shared_ptr<ConnectionPool> pool);

}  // namespace torvek
