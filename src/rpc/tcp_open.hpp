// Internal to the connection code and the probe: a TCP connection to a host
// under one deadline, over every address of the host in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/beast/core/tcp_stream.hpp>

#include "core/continuing_executor.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace torvek::rpc {

using Clock = std::chrono::steady_clock;

// A stage that failed: by running out of its time, or with a text.
struct StageFailure {
  bool timed_out = false;
  std::string text;
};

// True when `error` ended a stage whose deadline is `deadline` by its time.
bool ran_out(const boost::beast::error_code& error, Clock::time_point deadline);

// A TCP connection to the first address of `host` that takes it, tried in
// the resolver's order, everything before `deadline`: a literal address
// (without brackets) directly, a name looked up on the blocking pool (a
// lookup still running at the deadline is left to finish on its own). The
// stream's operations complete on `strand`; it keeps the deadline.
Task<Result<boost::beast::tcp_stream, StageFailure>> open_tcp(const ContinuingStrand& strand,
                                                              std::string host, std::uint16_t port,
                                                              Clock::time_point deadline);

}  // namespace torvek::rpc
