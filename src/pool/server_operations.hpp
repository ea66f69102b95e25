// The one table of the server operations that this program calls by name:
// each (domain, op) pair, whether it only reads or changes something on the
// server, and whether rpc_call passes it on. rpc_call's allow-list
// (`is_allowed_rpc`) and the pool's reconnect-once rule (`is_read_only`)
// are both look-ups of it.
#pragma once

#include <span>
#include <string_view>

namespace torvek {

enum class Access {
  Read,    // only reads: retried once on a fresh connection after a connection failure
  Change,  // changes the server: never repeated
};

// Whether rpc_call passes the operation on to the server.
enum class Gate {
  Open,
  Closed,  // refused by rpc_call; the pool still knows how to treat it
};

struct ServerOperation {
  std::string_view domain;
  std::string_view op;
  Access access;
  Gate gate = Gate::Open;
};

// Every entry, domains grouped, in a fixed order.
std::span<const ServerOperation> server_operations() noexcept;

// The entry with exactly this domain and op (case-sensitive, nothing
// trimmed), or nullptr.
const ServerOperation* find_server_operation(std::string_view domain, std::string_view op) noexcept;

}  // namespace torvek
