// Polling: one server's five questions over its pooled connection, stored
// as the profile's FleetStatus, and the polling of many profiles in groups.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "pool/connection_pool.hpp"
#include "profiles/server_profile.hpp"

namespace torvek {

// "ping", "ip.self", "server.version", "server.time", "server.status", one
// after another. Never fails: every failure ends as a status.
//  - the connection cannot be had: `Error` with the error's display text;
//  - "ping" or "server.status" fails with `Connect`: evict, then one retry
//    (allow_retry) or `Error` with the error's own text;
//  - "ping" gets no reply in time: the connection is dropped (evict), and
//    `Error` with `unanswered_ping_text` at once;
//  - "ping" fails otherwise ("ok": false): `Error` with the display text at
//    once; a server that does not answer is not alive;
//  - the other requests' failures leave their values absent;
//  - success: touch, `Connected` with the values and "lastOkAt", and the
//    profile marked "connected".
Task<FleetStatus> poll_one(std::shared_ptr<ConnectionPool> pool, std::string id, bool allow_retry);

// The card's error when a poll's "ping" got no reply within `secs`.
std::string unanswered_ping_text(std::uint64_t secs);

// Stores and returns {id, `Error`, text}; nothing of earlier statuses is kept.
FleetStatus error_status(ConnectionPool& pool, std::string id, std::string text);

// The task started for one profile of a group.
using PollTask = Task<FleetStatus> (*)(std::shared_ptr<ConnectionPool> pool, std::string id);

// Polls the profiles in consecutive groups of the pool's group size, each
// profile as its own task on the caller's executor. The tasks of a group are
// awaited in the order they were started, and the next group starts only
// when all of them have finished. Results are discarded.
Task<void> poll_in_groups(std::shared_ptr<ConnectionPool> pool, std::vector<ServerProfile> profiles,
                          PollTask task);

}  // namespace torvek
