#include "pool/connection_pool.hpp"

#include <algorithm>
#include <mutex>

#include "pool/pool_rules.hpp"
#include "profiles/profile_store.hpp"
#include "rpc/connection.hpp"
#include "secure/token_store.hpp"

namespace torvek {

namespace {

FleetStatus status_of(std::string id, ConnState state) {
  FleetStatus status;
  status.profile_id = std::move(id);
  status.state = state;
  return status;
}

}  // namespace

ConnectionPool::ConnectionPool(EventSink events, std::shared_ptr<ProfileStore> store,
                               PoolLimits limits, PoolClock clock)
    : events_(std::move(events)),
      store_(std::move(store)),
      limits_(limits),
      clock_(std::move(clock)) {}

Task<std::shared_ptr<Connection>> ConnectionPool::lookup(std::string id) {
  auto profile = co_await store_->find(id);
  if (!profile) co_return nullptr;
  const std::string key = connection_key(*profile);
  std::shared_ptr<Connection> found;
  std::optional<PoolEntry> outdated;
  {
    auto guard = co_await connections_mutex_.lock();
    if (auto it = connections_.find(id); it != connections_.end()) {
      if (it->second.connection_key == key) {
        found = it->second.connection;
      } else {
        outdated = std::move(it->second);
        connections_.erase(it);
      }
    }
  }
  // Released after the lock, without a Close frame: the connection ends
  // when its last holder lets go of it.
  outdated.reset();
  co_return found;
}

Task<AppResult<std::shared_ptr<Connection>>> ConnectionPool::get_or_connect(std::string id) {
  if (auto found = co_await lookup(id)) co_return found;

  std::shared_ptr<AsyncMutex> connect_lock;
  {
    auto guard = co_await locks_mutex_.lock();
    auto& slot = connect_locks_[id];
    if (!slot) slot = std::make_shared<AsyncMutex>();
    connect_lock = slot;
  }
  auto held = co_await connect_lock->lock();

  // A caller ahead in the queue may have connected meanwhile.
  if (auto found = co_await lookup(id)) co_return found;

  set_status(status_of(id, ConnState::Reconnecting));
  auto profile = co_await store_->find(id);
  if (!profile) co_return std::move(profile).error();

  AppResult<std::shared_ptr<Connection>> connected = AppError();
  {
    auto token = co_await get_token(id);
    if (!token) co_return std::move(token).error();
    const SecretText secret = std::move(token).value();
    connected = co_await Connection::connect(*profile, secret.view(), limits_.connect);
  }  // the token's bytes are wiped here

  if (!connected) {
    FleetStatus failed = status_of(id, ConnState::Error);
    failed.error = connected.error().text();
    set_status(std::move(failed));
    (void)co_await store_->mark_seen(id, "error");
    co_return std::move(connected).error();
  }

  std::shared_ptr<Connection> connection = *connected;
  std::optional<PoolEntry> replaced;
  {
    auto guard = co_await connections_mutex_.lock();
    PoolEntry fresh{connection_key(*profile), clock_.monotonic(), connection};
    if (auto it = connections_.find(id); it != connections_.end()) {
      replaced = std::move(it->second);
      it->second = std::move(fresh);
    } else {
      connections_.emplace(id, std::move(fresh));
    }
  }
  replaced.reset();  // after the lock, without a Close frame

  FleetStatus up = status_of(id, ConnState::Connected);
  up.last_ok_at = clock_.unix_seconds();
  set_status(std::move(up));
  (void)co_await store_->mark_seen(id, "connected");
  co_return connection;
}

Task<AppResult<nlohmann::json>> ConnectionPool::call(std::string id, std::string domain,
                                                     std::string op, nlohmann::json args,
                                                     std::uint64_t timeout_secs) {
  AppResult<nlohmann::json> first = AppError();
  {
    auto connection = co_await get_or_connect(id);
    if (!connection) co_return std::move(connection).error();
    first = co_await (*connection)->call(domain, op, args, timeout_secs);
  }
  if (first) {
    co_await touch(id);
    co_return first;
  }
  const AppError& error = first.error();
  const bool connection_level = error.is(AppError::Kind::Connect) || error.is(AppError::Kind::Auth);
  if (!connection_level || !is_read_only(domain, op)) co_return first;

  co_await evict(id);
  auto connection = co_await get_or_connect(id);
  if (!connection) co_return std::move(connection).error();
  auto second =
      co_await (*connection)->call(std::move(domain), std::move(op), std::move(args), timeout_secs);
  if (second) co_await touch(id);
  co_return second;
}

Task<void> ConnectionPool::touch(std::string id) {
  auto guard = co_await connections_mutex_.lock();
  if (auto it = connections_.find(id); it != connections_.end())
    it->second.last_used = clock_.monotonic();
}

Task<std::optional<PoolEntry>> ConnectionPool::take_entry(const std::string& id) {
  auto guard = co_await connections_mutex_.lock();
  auto it = connections_.find(id);
  if (it == connections_.end()) co_return std::nullopt;
  std::optional<PoolEntry> taken(std::move(it->second));
  connections_.erase(it);
  co_return taken;
}

Task<void> ConnectionPool::evict(std::string id) {
  if (auto taken = co_await take_entry(id)) {
    co_await taken->connection->close();  // no pool lock held
  }
  {
    auto guard = co_await locks_mutex_.lock();
    connect_locks_.erase(id);
  }
  std::optional<FleetStatus> disconnected;
  {
    std::shared_lock lock(statuses_mutex_);
    if (auto it = statuses_.find(id); it != statuses_.end()) {
      disconnected = it->second;
      disconnected->state = ConnState::Disconnected;
    }
  }
  if (disconnected) set_status(std::move(*disconnected));
}

Task<void> ConnectionPool::forget(std::string id) {
  if (auto taken = co_await take_entry(id)) {
    co_await taken->connection->close();  // no pool lock held
  }
  {
    auto guard = co_await locks_mutex_.lock();
    connect_locks_.erase(id);
  }
  std::unique_lock lock(statuses_mutex_);
  statuses_.erase(id);
}

Task<void> ConnectionPool::close_idle() {
  struct Collected {
    std::string id;
    std::weak_ptr<Connection> connection;
  };
  const auto idle = [this](const PoolEntry& entry) {
    return clock_.monotonic() - entry.last_used >= limits_.idle_limit;
  };

  auto guard = co_await connections_mutex_.lock();
  std::vector<Collected> collected;
  for (const auto& [id, entry] : connections_) {
    if (idle(entry)) collected.push_back({id, entry.connection});
  }
  std::sort(collected.begin(), collected.end(),
            [](const Collected& a, const Collected& b) { return a.id < b.id; });

  for (const Collected& candidate : collected) {
    auto it = connections_.find(candidate.id);
    if (it == connections_.end()) continue;
    // While an earlier connection was being closed, this entry may have
    // been used or replaced: then it is no longer the idle one collected.
    if (it->second.connection != candidate.connection.lock() || !idle(it->second)) continue;
    PoolEntry removed = std::move(it->second);
    connections_.erase(it);
    guard.reset();
    co_await removed.connection->close();
    removed.connection.reset();
    guard = co_await connections_mutex_.lock();
  }
}

void ConnectionPool::set_status(FleetStatus status) {
  std::string payload = to_json(status);
  {
    std::unique_lock lock(statuses_mutex_);
    statuses_.insert_or_assign(status.profile_id, std::move(status));
  }
  if (events_) events_(kFleetStatusEvent, payload);
}

std::vector<FleetStatus> ConnectionPool::statuses() const {
  std::vector<FleetStatus> copies;
  std::shared_lock lock(statuses_mutex_);
  copies.reserve(statuses_.size());
  for (const auto& [id, status] : statuses_) copies.push_back(status);
  // std::string compares its bytes as unsigned values: "B" < "b" < "ba".
  std::stable_sort(copies.begin(), copies.end(), [](const FleetStatus& a, const FleetStatus& b) {
    return a.profile_id < b.profile_id;
  });
  return copies;
}

std::optional<FleetStatus> ConnectionPool::status(const std::string& id) const {
  std::shared_lock lock(statuses_mutex_);
  if (auto it = statuses_.find(id); it != statuses_.end()) return it->second;
  return std::nullopt;
}

}  // namespace torvek
