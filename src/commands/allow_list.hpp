// The fixed allow-list of server operations that rpc_call passes on.
#pragma once

#include <string_view>

namespace torvek {

// True exactly for the 41 allowed (domain, op) pairs, compared as exact,
// case-sensitive texts.
bool is_allowed_rpc(std::string_view domain, std::string_view op) noexcept;

}  // namespace torvek
