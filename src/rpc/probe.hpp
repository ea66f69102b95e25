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
// white space and runs `fetch_peer_certificate` on the blocking pool.
// Every failure is `Connect`.
Task<AppResult<std::vector<std::uint8_t>>> probe_certificate(std::string host, std::uint16_t port,
                                                             ProbeLimits limits = {});

// The blocking work of the probe: TCP to every address of `host` in turn
// (the system's connect time-out applies), then a TLS handshake with an
// accept-any connector whose every read and write may wait at most
// `limits.io_timeout`. Runs only on the blocking pool.
AppResult<std::vector<std::uint8_t>> fetch_peer_certificate(const std::string& host,
                                                            std::uint16_t port,
                                                            ProbeLimits limits = {});

}  // namespace torvek
