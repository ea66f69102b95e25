// The connection pool and fleet monitoring: what this folder offers.
//
//  - `ConnectionPool` and `PoolEntry` (pool/connection_pool.hpp): one pooled
//    Connection per profile with its connect lock, the reconnect-once rule of
//    read-only calls and of changes that were never sent, eviction, the idle
//    close, the removal of a connection that ended by itself, and the status
//    map whose every change is emitted as "fleet-status".
//  - `EventSink` (pool/event_sink.hpp): where the pool emits its events; the
//    application wires it to the page.
//  - Polling (pool/polling.hpp): `poll_one`, `error_status`, `poll_in_groups`,
//    `unanswered_ping_text`.
//  - `FleetStatus`, `ConnState`, `status_to_json`, `statuses_to_json`, `to_json`
//    (pool/fleet_status.hpp).
//  - The rules without I/O (pool/pool_rules.hpp): `connection_key`,
//    `is_read_only` and the readings of a poll's replies.
//  - Every limit and the clock (pool/pool_limits.hpp): `PoolLimits`, `PoolClock`.
#pragma once

#include "pool/connection_pool.hpp"
#include "pool/event_sink.hpp"
#include "pool/fleet_status.hpp"
#include "pool/polling.hpp"
#include "pool/pool_limits.hpp"
#include "pool/pool_rules.hpp"
