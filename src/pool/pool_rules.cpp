/*
 * Decides without I/O when a pooled connection still fits its profile, which operations count as
 * reads, and what a poll takes from the server's replies. The reply readers accept any JSON shape
 * and answer with an absent value or a fallback text instead of an error.
 */
#include "pool/pool_rules.hpp"

#include <limits>

#include "core/json_text.hpp"
#include "pool/server_operations.hpp"

namespace torvek {

namespace {

std::string_view trust_word(TrustMode mode) {
  switch (mode) {
    case TrustMode::Strict: return "strict";
    case TrustMode::Pinned: return "pinned";
    case TrustMode::AcceptInvalid: return "accept";
  }
  return "strict";
}

}  // namespace

// Host "h", port 443, TLS, strict and no certificate hash give "h|443|true|strict|"; the last bar
// stays.
std::string connection_key(const ServerProfile& profile) {
  std::string key = profile.host;
  key += '|';
  key += std::to_string(profile.port);
  key += '|';
  key += profile.use_tls ? "true" : "false";
  key += '|';
  key += trust_word(profile.trust_mode);
  key += '|';
  if (profile.cert_sha256) key += *profile.cert_sha256;
  return key;
}

// An operation missing from the table counts as not read-only, so an unknown one is not retried as
// a read.
bool is_read_only(std::string_view domain, std::string_view op) noexcept {
  const ServerOperation* operation = find_server_operation(domain, op);
  return operation && operation->access == Access::Read;
}

std::optional<std::string> self_ip_from(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  auto ip = result.find("ip");
  if (ip == result.end() || !ip->is_string()) return std::nullopt;
  return ip->get<std::string>();
}

std::string version_from(const nlohmann::json& result) {
  if (result.is_object()) {
    auto chosen = result.find("current");
    // Tried only when "current" is missing: {"current":null,"version":"2"} gives the whole object
    // as text, not "2".
    if (chosen == result.end()) chosen = result.find("version");
    if (chosen != result.end() && chosen->is_string()) return chosen->get<std::string>();
  }
  return compact_json(result);
}

std::optional<std::int64_t> server_time_from(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  auto time = result.find("time");
  if (time == result.end()) return std::nullopt;
  // Tested first because is_number_integer is also true for unsigned values. 9223372036854775807
  // is accepted, one more is refused.
  if (time->is_number_unsigned()) {
    const auto value = time->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (time->is_number_integer()) return time->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace torvek
