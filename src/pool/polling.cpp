/*
 * Asks one server its questions in turn and stores the outcome as a status, and runs such polls
 * for many profiles in bounded groups. poll_one gets its connection from the pool, then sends the
 * requests one at a time over it. A failure ends in error_status, or goes through
 * after_lost_connection, which may call poll_one once more. The status is stored only after the
 * last question, so a poll that fails midway leaves no half-filled result.
 */
#include "pool/polling.hpp"

#include "core/run_all.hpp"
#include "pool/pool_rules.hpp"
#include "profiles/profile_store.hpp"
#include "rpc/connection.hpp"
#include "rpc/protocol.hpp"

namespace torvek {

namespace {

Task<RequestAttempt> ask(const std::shared_ptr<Connection>& connection, std::string method,
                         std::uint64_t secs) {
  // An explicit empty object, because a default-constructed JSON value would be null.
  nlohmann::json params = nlohmann::json::object();
  co_return co_await connection->attempt(std::move(method), std::move(params), secs);
}

// The connection failed under a poll: it goes, and the poll is tried once
// more on a fresh one, or ends with the failure's own text.
Task<FleetStatus> after_lost_connection(std::shared_ptr<ConnectionPool> pool, std::string id,
                                        std::shared_ptr<Connection> lost, bool allow_retry,
                                        std::string text) {
  // The drop must finish before the retry, or get_or_connect could hand back the connection that
  // just failed.
  co_await pool->drop_failed(id, std::move(lost));
  // Passing false here bounds the recursion: a second loss ends in error_status.
  if (allow_retry) co_return co_await poll_one(std::move(pool), std::move(id), false);
  co_return error_status(*pool, std::move(id), std::move(text));
}

}  // namespace

std::string unanswered_ping_text(std::uint64_t secs) {
  return "응답 시간 초과(" + std::to_string(secs) + "초): 서버가 응답하지 않습니다";
}

FleetStatus error_status(ConnectionPool& pool, std::string id, std::string text) {
  FleetStatus status;
  status.profile_id = std::move(id);
  status.state = ConnState::Error;
  status.error = std::move(text);
  pool.set_status(status);
  return status;
}

Task<FleetStatus> poll_one(std::shared_ptr<ConnectionPool> pool, std::string id, bool allow_retry) {
  auto connected = co_await pool->get_or_connect(id);
  if (!connected) co_return error_status(*pool, id, connected.error().text());
  const std::shared_ptr<Connection> connection = std::move(connected).value();
  const std::uint64_t secs = pool->limits().poll_request_secs;

  FleetStatus status;
  status.profile_id = id;
  status.state = ConnState::Connected;

  auto ping = co_await ask(connection, "ping", secs);
  if (!ping.result) {
    const AppError& error = ping.result.error();
    if (error.is(AppError::Kind::Connect)) {
      co_return co_await after_lost_connection(pool, id, connection, allow_retry, error.detail());
    }
    if (ping.timed_out) {
      // A server that does not answer its ping in time counts as lost: the
      // connection goes, and the card says so without the hint for long
      // operations that the reply time-out's text gives (a retry would only
      // wait for a new connection's first "ping" as long again).
      co_await pool->drop_failed(id, connection);
      // The text names the wait after clamping, which may differ from the configured seconds.
      const std::uint64_t waited = clamp_timeout_secs(secs, pool->limits().connect.request);
      co_return error_status(*pool, id, unanswered_ping_text(waited));
    }
    co_return error_status(*pool, id, error.text());
  }

  // A failure of these three requests, even a lost connection, only leaves its value absent. The
  // connection is judged again at "server.status" below.
  if (auto ip = co_await ask(connection, "ip.self", secs); ip.result)
    status.self_ip = self_ip_from(*ip.result);
  if (auto version = co_await ask(connection, "server.version", secs); version.result)
    status.version = version_from(*version.result);
  if (auto time = co_await ask(connection, "server.time", secs); time.result)
    status.server_time = server_time_from(*time.result);

  // Only a Connect failure matters here. Another error still ends as Connected, and the reply's
  // content is not used.
  auto server_status = co_await ask(connection, "server.status", secs);
  if (!server_status.result && server_status.result.error().is(AppError::Kind::Connect)) {
    co_return co_await after_lost_connection(pool, id, connection, allow_retry,
                                             server_status.result.error().detail());
  }

  // Restarts the idle time, so that close_idle does not count a polled connection as unused. The
  // result of mark_seen below is ignored: a store failure does not change the status returned.
  co_await pool->touch(id);
  status.last_ok_at = pool->clock().unix_seconds();
  pool->set_status(status);
  (void)co_await pool->store()->mark_seen(id, "connected");
  co_return status;
}

Task<void> poll_in_groups(std::shared_ptr<ConnectionPool> pool, std::vector<ServerProfile> profiles,
                          PollTask task) {
  // At least 1, because a size of 0 would never advance the loop. With 20 profiles and a size of 8
  // the groups are 0-7, 8-15 and 16-19.
  const std::size_t group_size = std::max<std::size_t>(1, pool->limits().poll_group_size);
  for (std::size_t start = 0; start < profiles.size(); start += group_size) {
    const std::size_t end = std::min(profiles.size(), start + group_size);
    auto start_poll = [&](std::size_t i) {
      // Copies the pool handle and the id into the closure, so the task does not depend on the
      // loop's variables. Its call moves them out, so it is good for one call.
      return [task, pool, id = profiles[i].id]() mutable {
        return task(std::move(pool), std::move(id));
      };
    };
    // Closures from start_poll share one type, which decltype names without calling it.
    std::vector<decltype(start_poll(0))> group;
    group.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) group.push_back(start_poll(i));
    (void)co_await run_all(std::move(group));
  }
}

}  // namespace torvek
