/*
 * Drives the periodic polling as a single coroutine that awaits each step before the next, so two
 * cycles never overlap and the period is the wait plus the time the work takes. The shared_ptr
 * parameters live in the coroutine's frame and keep the store and the pool alive while it loops.
 */
#include "lib/background_poller.hpp"

#include "pool/connection_pool.hpp"
#include "pool/polling.hpp"
#include "profiles/profile_store.hpp"

namespace torvek {

Task<FleetStatus> background_poll_task(std::shared_ptr<ConnectionPool> pool, std::string id) {
  co_return co_await poll_one(std::move(pool), std::move(id), true);
}

Task<void> background_poller(std::shared_ptr<ProfileStore> store,
                             std::shared_ptr<ConnectionPool> pool) {
  const auto& sleep = pool->clock().sleep;
  const auto wait = pool->limits().cycle_wait;
  for (;;) {
    // The wait comes first, so the first poll starts one cycle wait after the launch.
    const bool go_on = co_await sleep(wait);
    if (!go_on) co_return;
    std::vector<ServerProfile> profiles = co_await store->list();
    co_await poll_in_groups(pool, std::move(profiles), background_poll_task);
    co_await store->save_if_dirty();  // a failure is retried next cycle
    co_await pool->close_idle();
  }
}

void spawn_background_poller(std::shared_ptr<ProfileStore> store,
                             std::shared_ptr<ConnectionPool> pool) {
  spawn(Runtime::global().executor(), background_poller(std::move(store), std::move(pool)));
}

}  // namespace torvek
