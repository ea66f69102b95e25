// A test seam: reads what the pool keeps for one profile without using it
// (no lookup, no key check, no touch), and holds its connections lock. It
// exists for tests only, for the pool's bookkeeping that no behaviour
// shows, such as whether a connect lock is still kept or an entry whose key
// has gone out of date is still there, and to hold a pool task at a lock.
#pragma once

#include <memory>
#include <string>

#include "core/runtime.hpp"
#include "pool/connection_pool.hpp"

namespace torvek {

struct ConnectionPoolProbe {
  // The connection of the profile's entry, or null when it has none.
  static Task<std::shared_ptr<Connection>> pooled(ConnectionPool& pool, std::string id) {
    auto guard = co_await pool.connections_mutex_.lock();
    auto it = pool.connections_.find(id);
    co_return it == pool.connections_.end() ? nullptr : it->second.connection;
  }

  // Holds the connections lock until the guard goes: every pool operation
  // that needs it waits meanwhile.
  static Task<AsyncMutex::Guard> hold_connections(ConnectionPool& pool) {
    co_return co_await pool.connections_mutex_.lock();
  }

  static Task<bool> has_connect_lock(ConnectionPool& pool, std::string id) {
    auto guard = co_await pool.locks_mutex_.lock();
    co_return pool.connect_locks_.contains(id);
  }
};

}  // namespace torvek
