// JSON received from outside the program (a server's reply frames) is
// parsed here, never with nlohmann::json::parse directly: a text nested
// deeper than `JsonLimits::max_depth` is refused before it is parsed, so
// that no value from outside can be deeper than the limit, and everything
// that later writes, copies or converts it recurses at most that deep.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_limits.hpp"

namespace torvek {

// True when no array or object in `text` lies deeper than `max_depth`
// (brackets inside strings do not count). For every text that is valid JSON
// this is the value's true nesting depth; it reads the text once, without
// recursion, and stops at the first bracket over the limit.
bool within_json_depth(std::string_view text,
                       std::size_t max_depth = JsonLimits::max_depth) noexcept;

// True when `text` holds a NUL byte, which no JSON text does.
bool holds_nul(std::string_view text) noexcept;

// The one JSON value of `text`, or nothing when the text is not exactly one
// JSON value (white space around it allowed; anything else after it, a NUL
// byte included, refuses it) or nests deeper than the limit.
std::optional<nlohmann::json> parse_received_json(std::string_view text);

}  // namespace torvek
