// The pool's and the poller's rules that involve no I/O: the connection key,
// the read-only operations that may be retried, and how a poll reads the
// server's replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "profiles/server_profile.hpp"

namespace torvek {

// "{host}|{port}|{useTls}|{strict|pinned|accept}|{certSha256}": the settings
// that a pooled connection was opened with. Label, tags and times are not in it.
std::string connection_key(const ServerProfile& profile);

// True for the reading operations of the table (pool/server_operations.hpp),
// which are retried once on a fresh connection after a connection failure.
bool is_read_only(std::string_view domain, std::string_view op) noexcept;

// "ip.self": the "ip" string of a result object.
std::optional<std::string> self_ip_from(const nlohmann::json& result);

// "server.version": "current", else "version", when that is a string;
// otherwise the compact JSON text of the whole result.
std::string version_from(const nlohmann::json& result);

// "server.time": the "time" of a result object when it is an integer literal
// that fits 64 signed bits.
std::optional<std::int64_t> server_time_from(const nlohmann::json& result);

}  // namespace torvek
