#include "pool/connection_pool.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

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
      // A connection that has ended is dropped like one whose settings
      // changed: nothing would answer a request on it.
      if (it->second.connection_key == key && !it->second.connection->ended()) {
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
  // Its end, whenever it comes, reaches the pool on its own.
  const auto executor = co_await net::this_coro::executor;
  connection->on_end(
      [pool = weak_from_this(), id, ended = std::weak_ptr<Connection>(connection), executor] {
        if (auto self = pool.lock()) spawn(executor, drop_ended(std::move(self), id, ended));
      });

  FleetStatus up = status_of(id, ConnState::Connected);
  up.last_ok_at = clock_.unix_seconds();
  set_status(std::move(up));
  (void)co_await store_->mark_seen(id, "connected");
  co_return connection;
}

Task<AppResult<nlohmann::json>> ConnectionPool::call(std::string id, std::string domain,
                                                     std::string op, nlohmann::json args,
                                                     std::uint64_t timeout_secs) {
  const bool read_only = is_read_only(domain, op);
  for (int round = 1;; ++round) {
    auto connection = co_await get_or_connect(id);
    if (!connection) co_return std::move(connection).error();
    // args itself is held back for a second attempt.
    nlohmann::json sent_args = round == 1 ? nlohmann::json(args) : std::exchange(args, {});
    RequestAttempt attempted =
        co_await (*connection)->attempt_call(domain, op, std::move(sent_args), timeout_secs);
    if (attempted.result) {
      co_await touch(id);
      confirm_connected(id);
      co_return std::move(attempted.result);
    }
    const AppError& error = attempted.result.error();
    const bool lost = error.is(AppError::Kind::Connect);
    // A change goes out again only when nothing of it left the program.
    const bool again = round == 1 && (read_only ? lost || error.is(AppError::Kind::Auth)
                                                : lost && !attempted.sent);
    if (lost || again) co_await drop_failed(id, std::move(*connection));
    if (!again) co_return std::move(attempted.result);
  }
}

void ConnectionPool::confirm_connected(const std::string& id) {
  std::optional<FleetStatus> up;
  {
    std::shared_lock lock(statuses_mutex_);
    auto it = statuses_.find(id);
    if (it == statuses_.end()) return;
    const ConnState state = it->second.state;
    if (state != ConnState::Error && state != ConnState::Disconnected) return;
    up = it->second;
  }
  up->state = ConnState::Connected;
  up->error.reset();
  up->last_ok_at = clock_.unix_seconds();
  set_status(std::move(*up));
}

Task<void> ConnectionPool::touch(std::string id) {
  auto guard = co_await connections_mutex_.lock();
  if (auto it = connections_.find(id); it != connections_.end())
    it->second.last_used = clock_.monotonic();
}

Task<std::optional<PoolEntry>> ConnectionPool::take_entry(const std::string& id,
                                                          const Connection* only) {
  auto guard = co_await connections_mutex_.lock();
  auto it = connections_.find(id);
  if (it == connections_.end()) co_return std::nullopt;
  if (only != nullptr && it->second.connection.get() != only) co_return std::nullopt;
  std::optional<PoolEntry> taken(std::move(it->second));
  connections_.erase(it);
  co_return taken;
}

Task<void> ConnectionPool::drop_connect_lock(const std::string& id) {
  auto guard = co_await locks_mutex_.lock();
  connect_locks_.erase(id);
}

Task<void> ConnectionPool::evict(std::string id) {
  if (auto taken = co_await take_entry(id)) {
    co_await taken->connection->close();  // no pool lock held
  }
  co_await drop_connect_lock(id);
  if (auto payload = store_disconnected(id)) emit_status(*payload);
}

std::optional<std::string> ConnectionPool::store_disconnected(const std::string& id) {
  // Changed in place under one hold of the lock: a status stored meanwhile
  // (a poll's) keeps its values.
  std::unique_lock lock(statuses_mutex_);
  auto it = statuses_.find(id);
  if (it == statuses_.end() || it->second.state == ConnState::Disconnected) return std::nullopt;
  it->second.state = ConnState::Disconnected;
  return to_json(it->second);
}

Task<void> ConnectionPool::drop_ended(std::shared_ptr<ConnectionPool> self, std::string id,
                                      std::weak_ptr<Connection> ended) {
  std::optional<PoolEntry> removed;
  std::optional<std::string> payload;
  {
    auto guard = co_await self->connections_mutex_.lock();
    auto it = self->connections_.find(id);
    if (it == self->connections_.end()) co_return;
    const auto& pooled = it->second.connection;
    const bool same = !pooled.owner_before(ended) && !ended.owner_before(pooled);
    if (!same) co_return;  // replaced or removed already
    removed = std::move(it->second);
    self->connections_.erase(it);
    // Stored before the removal is visible, so that a connect that finds the
    // entry gone stores its statuses after this one.
    payload = self->store_disconnected(id);
  }
  removed.reset();  // no Close frame: the connection has ended
  if (payload) self->emit_status(*payload);
}

Task<void> ConnectionPool::drop_failed(std::string id, std::shared_ptr<Connection> failed) {
  auto removed = co_await take_entry(id, failed.get());
  co_await failed->abort();  // no pool lock held
  // A newer connection of the profile, or none, is no business of this
  // failure.
  if (!removed) co_return;
  removed.reset();
  co_await drop_connect_lock(id);
  if (auto payload = store_disconnected(id)) emit_status(*payload);
}

Task<void> ConnectionPool::forget(std::string id) {
  if (auto taken = co_await take_entry(id)) {
    co_await taken->connection->close();  // no pool lock held
  }
  co_await drop_connect_lock(id);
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
  const std::string payload = store_status(std::move(status));
  emit_status(payload);
}

std::string ConnectionPool::store_status(FleetStatus status) {
  std::string payload = to_json(status);
  std::unique_lock lock(statuses_mutex_);
  statuses_.insert_or_assign(status.profile_id, std::move(status));
  return payload;
}

void ConnectionPool::emit_status(const std::string& payload) const {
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
