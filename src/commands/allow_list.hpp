// The fixed allow-list of server operations that rpc_call passes on.
#pragma once

#include <string_view>

namespace torvek {

// True exactly for the operations of the table (pool/server_operations.hpp)
// whose gate is open, 41 pairs in 15 domains, compared as exact,
// case-sensitive texts.
bool is_allowed_rpc(std::string_view domain, std::string_view op) noexcept;

}  // namespace torvek
