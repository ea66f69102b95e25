// Connection: one open, authenticated WebSocket connection to the desktop
// endpoint of one server. Requests are numbered from 1 and matched to their
// replies by that number; any number of requests may wait at once, and
// frames leave one at a time.
//
// The stream and everything the requests share (the pending map, the sink,
// the deadline timer) live on the connection's strand, in its session
// (rpc/session.hpp), which serialises them without locks: a request enters
// the strand once with its frame and waits off it for its reply. The
// reader holds the session, never the Connection, so that the release of
// the last holder stops it. The WebSocket layer's keep-alive ends a
// connection that has received nothing for the idle limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "rpc/limits.hpp"

namespace torvek {

struct ServerProfile;

namespace rpc {
class WsTransport;
class Session;
}  // namespace rpc

// How one request ended: its result, and what the caller may conclude when
// it failed.
struct RequestAttempt {
  AppResult<nlohmann::json> result;
  // Its frame was written, or began to be: the server may have acted on it.
  // False only when nothing of it left the program (`Connect`
  // "세션이 종료되었습니다"): the connection had ended before it was
  // written, or its write failed before a byte went out.
  bool sent = true;
  // No reply came within the reply time-out (`Rpc`).
  bool timed_out = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Opens the connection that `profile` describes (endpoint URL, TLS by the
  // trust mode, the pin checked before the upgrade in `Pinned` mode, the
  // upgrade with the "X-Desktop-Token" header), starts its reader task and
  // proves it with a first "ping". Every failure is `Connect`, except a
  // failing first "ping", which keeps its own error.
  static Task<AppResult<std::shared_ptr<Connection>>> connect(const ServerProfile& profile,
                                                              std::string_view token,
                                                              ConnectLimits limits = {});

  // One request and its reply. The reply time-out (timeout_secs clamped by
  // the connection's limits) runs from after the send.
  Task<AppResult<nlohmann::json>> request(std::string method, nlohmann::json params,
                                          std::uint64_t timeout_secs);

  // The generic remote operation: "call" with {"args", "domain", "op"}.
  Task<AppResult<nlohmann::json>> call(std::string domain, std::string op, nlohmann::json args,
                                       std::uint64_t timeout_secs);

  // `request` and `call`, with whether the frame was sent and whether the
  // reply timed out.
  Task<RequestAttempt> attempt(std::string method, nlohmann::json params,
                               std::uint64_t timeout_secs);
  Task<RequestAttempt> attempt_call(std::string domain, std::string op, nlohmann::json args,
                                    std::uint64_t timeout_secs);

  // The clean close. Returns at once; every waiting request fails at once
  // but the one whose frame is being written, which fails once its write
  // has ended (the frame is never cut). A Close frame (no code, no reason)
  // follows that write, then the server's answer and the orderly end of the
  // socket, by themselves; when the close limit passes first, the socket is
  // reset. Writes nothing when the connection has ended already (the server
  // closed it, a read or send failed). Nothing that follows it (the failure
  // it reports, an abort) resets a clean close. Never fails; may be called
  // any number of times.
  Task<void> close();

  // The end after a failure: the socket is reset at once, so that nothing
  // the system still holds unsent (a request that has been reported failed)
  // reaches the server later; every waiting request fails at once. Returns
  // once the socket is reset. A clean close under way (ours, or the server's
  // Close frame) is left to end by itself within its limit. Never fails;
  // may be called any number of times.
  Task<void> abort();

  // True once the connection has ended: its reader has ended (the server
  // closed it, a reset, a protocol violation, the keep-alive found it
  // silent), its sending side is gone (a failed send), or it was closed or
  // aborted. A request on an ended connection fails at once and is never
  // sent. Every end but a clean close (close(), or the server's Close
  // frame) resets the socket before any waiting request hears of it.
  bool ended() const noexcept;

  // Calls `listener` once, on the connection's strand, when the connection
  // ends (soon, if it has already); never after the last holder has let go.
  // It must not block and must not hold the Connection. A later listener
  // replaces an earlier one.
  void on_end(std::function<void()> listener);

  // Requests that have not ended yet (their entries in the pending map).
  Task<std::size_t> waiting_requests();

  const std::string& profile_id() const noexcept { return profile_id_; }

  // The release of the last holder: stops the reader and drops the sending
  // side without a Close frame; the socket ends (orderly) once both sides
  // are gone. A clean close under way goes on by itself. When the runtime
  // that carries the connection ends, so does the connection, whatever was
  // under way.
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Used by `connect` (and by tests that build a connection over a stream
  // they opened themselves).
  Connection(std::string profile_id, std::shared_ptr<rpc::WsTransport> transport,
             RequestLimits limits);

 private:
  // Sends request `id` as `frame` and waits for its end.
  Task<RequestAttempt> exchange(std::uint64_t id, std::string frame, std::uint64_t timeout_secs);

  std::string profile_id_;
  std::shared_ptr<rpc::Session> session_;
  std::atomic<std::uint64_t> next_id_{1};
  RequestLimits limits_;
};

}  // namespace torvek
