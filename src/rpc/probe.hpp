// The certificate probe: fetches the leaf certificate that a host and port
// present, trusting nothing and sending nothing but the TLS handshake (no
// request, no upgrade, no token), so that its fingerprint can be shown and
// pinned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "rpc/limits.hpp"

namespace torvek {

// The DER bytes of the server's leaf certificate. Trims `host` of Unicode
// white space, connects to every address of it in turn (an IPv4 or IPv6
// address written without brackets directly, anything else looked up as a
// name), then performs a TLS handshake with an accept-any connector; each of
// the two stages may take `limits.stage_timeout`. Every failure is
// `Connect`.
Task<AppResult<std::vector<std::uint8_t>>> probe_certificate(std::string host, std::uint16_t port,
                                                             ProbeLimits limits = {});

}  // namespace torvek
