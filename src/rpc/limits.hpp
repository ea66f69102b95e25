// Every time limit and size limit of the server connection, in one place.
// The defaults are the program's fixed values; tests pass shorter ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace torvek {

// The reply time-out of `Connection::request`: the caller's seconds are
// raised to `min_secs` and lowered to `max_secs`.
struct RequestLimits {
  std::uint64_t min_secs = 5;
  std::uint64_t max_secs = 1800;
};

// Opening a connection (`Connection::connect`).
struct ConnectLimits {
  // The standard path (resolution, TCP, TLS, upgrade together), and stage 1
  // of the accept-any path (resolution and TCP over every address).
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  // Stage 2 of the accept-any path: TLS handshake, pin check and upgrade,
  // measured from the moment the TCP connection stands.
  std::chrono::milliseconds tls_timeout = std::chrono::seconds(15);
  // The first "ping" that proves the new connection.
  std::uint64_t first_ping_secs = 30;
  // The reply time-out rule of every request on the connection.
  RequestLimits request;

  // Limits of the WebSocket layer itself.
  // Largest message the reader accepts; a larger one is a read error.
  std::size_t max_message_bytes = 64u << 20;
  // How long the closing of the connection may take before the socket is
  // dropped: `Connection::close` (the write in flight of the WebSocket layer,
  // the Close frame and the server's answer to it), the closing handshake
  // after a server's Close frame, and the WebSocket layer's own close after
  // a protocol violation by the server (its Close frame, then the TLS
  // close_notify or the TCP end).
  std::chrono::milliseconds close_handshake_timeout = std::chrono::seconds(5);
  // Keep-alive: after half of this time without a byte from the server the
  // WebSocket layer sends a Ping, and when the other half passes without a
  // byte either, the connection has ended (every RFC 6455 server answers a
  // Ping with a Pong, so only a server or path gone silent gets there).
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  // A request frame that is not sent within this time (a server that stops
  // reading) ends the connection: the send fails with `Connect`, and every
  // waiting request with it.
  std::chrono::milliseconds send_timeout = std::chrono::seconds(15);
};

// The certificate probe: each of its two stages (name resolution and TCP
// over every address; the TLS handshake).
struct ProbeLimits {
  std::chrono::milliseconds stage_timeout = std::chrono::seconds(15);
};

}  // namespace torvek
