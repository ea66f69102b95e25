// ConnectionPool: at most one open Connection per profile, handed to every
// caller of that profile's server, reused while the profile's connection
// settings (its connection_key) stay the same and the connection has not
// ended; beside it the latest FleetStatus of every profile, each change
// pushed to the page as the event "fleet-status".
//
// A pooled connection that ends by itself (the server closed it, a reset, a
// protocol violation, the keep-alive found it silent) tells the pool, which
// removes it and marks the profile `Disconnected` at once.
//
// Locks, in the order in which a task may hold them together:
//   1. a profile's connect lock (held across the whole connect),
//   2. the store's lock (only inside one ProfileStore operation),
//   3. the connections lock,
//   4. the lock-map lock (never held together with the connections lock),
//   5. the status lock (synchronous; never held across a wait or an emit).
// No pool lock is held while a connection is being closed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"
#include "pool/event_sink.hpp"
#include "pool/fleet_status.hpp"
#include "pool/pool_limits.hpp"

namespace torvek {

class Connection;
class ProfileStore;
struct ConnectionPoolProbe;

// The event that carries every stored status.
inline constexpr std::string_view kFleetStatusEvent = "fleet-status";

// The pooled connection of one profile (the map's key is the profile id).
struct PoolEntry {
  std::string connection_key;      // the profile's settings when it was opened
  PoolClock::Monotonic last_used;  // set on insert and by touch
  std::shared_ptr<Connection> connection;
};

// Profile id → that profile's connect lock, a mutex that guards no data:
// holding it serialises the opening of connections to one profile.
using ConnectLockMap = std::unordered_map<std::string, std::shared_ptr<AsyncMutex>>;

// Made with std::make_shared (a pooled connection's end reaches the pool
// through a weak handle).
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // `events`: where every stored status is emitted; without one (empty),
  // statuses are stored and nothing is emitted.
  ConnectionPool(EventSink events, std::shared_ptr<ProfileStore> store, PoolLimits limits = {},
                 PoolClock clock = {});
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The pooled connection whose key still matches the profile and which
  // has not ended, or null. An entry with another key, or whose connection
  // has ended, is dropped (no Close frame). Never fails.
  Task<std::shared_ptr<Connection>> lookup(std::string id);

  // The pooled connection, or a new one opened under the profile's connect
  // lock: `Reconnecting`, the profile, its token, the connect, then
  // `Connected` or (for a failed connect only) `Error`, each marked seen.
  Task<AppResult<std::shared_ptr<Connection>>> get_or_connect(std::string id);

  // One remote call, at most two attempts:
  //  - a read-only operation that failed at the connection level (`Connect`,
  //    `Auth`) is retried once on a fresh connection;
  //  - a change of which nothing left the program (its connection had
  //    ended before its frame was written, or the write failed before a
  //    byte went out) goes out once on a fresh connection; one whose frame
  //    was written is never repeated;
  //  - a `Connect` failure drops the connection that failed (drop_failed),
  //    so that the next action starts on a fresh one.
  // Success touches the entry, and turns an `Error` or `Disconnected`
  // status into `Connected`.
  Task<AppResult<nlohmann::json>> call(std::string id, std::string domain, std::string op,
                                       nlohmann::json args, std::uint64_t timeout_secs);

  // After a successful call or poll request: a profile whose status is
  // `Error` or `Disconnected` is `Connected` again, with "lastOkAt" now and
  // no error.
  void confirm_connected(const std::string& id);

  // Sets the entry's last use to now.
  Task<void> touch(std::string id);

  // Removes and closes (cleanly) the pooled connection, drops the connect
  // lock and re-sends a known status as `Disconnected` (unless it is
  // `Disconnected` already: the pool may have marked the connection's end
  // itself). Never fails. For a profile whose settings or token changed.
  Task<void> evict(std::string id);

  // After a call or poll failed on `failed` with a connection error: that
  // connection is reset (nothing it still holds unsent reaches the server
  // after the failure is told), and when it is still the profile's pooled
  // one, the entry and the connect lock go and a known status becomes
  // `Disconnected`. A newer connection of the profile, and whatever is in
  // flight on it, is left alone. Never fails.
  Task<void> drop_failed(std::string id, std::shared_ptr<Connection> failed);

  // Drops the profile's connection (closed), connect lock and status, in
  // the lock order and without an event: the pool's part of delete_profile.
  Task<void> forget(std::string id);

  // Closes the connections unused for the idle limit or longer; statuses,
  // events and connect locks stay. At removal each entry is tested again: an
  // entry used or replaced while an earlier one was being closed stays.
  Task<void> close_idle();

  // Stores the status under its profile id, then emits it.
  void set_status(FleetStatus status);

  // Every status, sorted by profile id as bytes.
  std::vector<FleetStatus> statuses() const;

  // The stored status of one profile.
  std::optional<FleetStatus> status(const std::string& id) const;

  const std::shared_ptr<ProfileStore>& store() const noexcept { return store_; }
  const PoolLimits& limits() const noexcept { return limits_; }
  const PoolClock& clock() const noexcept { return clock_; }

 private:
  // The tests' read-only view of the two maps (tests/support/pool_probe.hpp).
  friend struct ConnectionPoolProbe;

  // Removes the id's entry under the connections lock and returns it; with
  // `only`, only when the entry holds that connection.
  Task<std::optional<PoolEntry>> take_entry(const std::string& id,
                                            const Connection* only = nullptr);
  // Drops the id's connect lock, so that the next connect starts afresh.
  Task<void> drop_connect_lock(const std::string& id);

  // A pooled connection of `id` has ended: when the entry still holds it, the
  // entry goes and a known status becomes `Disconnected`. The task holds the
  // pool, which may be let go of meanwhile.
  static Task<void> drop_ended(std::shared_ptr<ConnectionPool> self, std::string id,
                               std::weak_ptr<Connection> ended);

  // Marks the known status of `id` `Disconnected`, if it is not that
  // already; the event's payload.
  std::optional<std::string> store_disconnected(const std::string& id);

  // set_status in its two halves: the store under the status lock (the
  // event's payload returned), and the emit, never under a lock.
  std::string store_status(FleetStatus status);
  void emit_status(const std::string& payload) const;

  const EventSink events_;
  const std::shared_ptr<ProfileStore> store_;
  const PoolLimits limits_;
  const PoolClock clock_;

  AsyncMutex connections_mutex_;
  std::unordered_map<std::string, PoolEntry> connections_;  // under connections_mutex_

  AsyncMutex locks_mutex_;
  ConnectLockMap connect_locks_;  // under locks_mutex_

  mutable std::shared_mutex statuses_mutex_;
  std::unordered_map<std::string, FleetStatus> statuses_;  // under statuses_mutex_
};

}  // namespace torvek
