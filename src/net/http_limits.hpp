// Every limit of the HTTP client, with the backup download's values as
// defaults.
#pragma once

#include <chrono>
#include <cstddef>

namespace torvek {

struct HttpLimits {
  // Each step until the reply's head is in (connection, TLS handshake,
  // sending the request, reading the head) may wait this long.
  std::chrono::milliseconds response_timeout = std::chrono::seconds(60);
  // The body fails when no byte of it arrives for this long. Time in which
  // nothing is read because the caller has not taken what was read before
  // does not count.
  std::chrono::milliseconds body_idle_timeout = std::chrono::seconds(60);
  // The body is read ahead into a ring of this size while the caller works
  // with the pieces already read; a piece handed on holds at most
  // `chunk_bytes`.
  std::size_t buffer_bytes = 8 * 1024 * 1024;
  std::size_t chunk_bytes = 4 * 1024 * 1024;
  // A caller that takes the body piece by piece (`HttpReply::read_chunk`)
  // waits until this many bytes (or `chunk_bytes`, when fewer) lie ready,
  // unless the ring's end, the body's end or a failure comes first: a fast
  // connection then hands on a few large pieces instead of one per read (a
  // TLS record, say), and the caller's work per piece is paid less often.
  std::size_t least_piece_bytes = 512 * 1024;
  // ... or until bytes arrive this long after the caller asked: on a link
  // slower than the caller, pieces (and so the progress they drive) still
  // come this often.
  std::chrono::milliseconds least_piece_wait = std::chrono::milliseconds(100);
  // Interim (1xx) replies read and dropped before the final reply; one more
  // fails the request as a malformed head does. The head's size limit and
  // `response_timeout` cover all the heads together.
  std::size_t max_interim_replies = 8;
  // One read for the head or for a chunked body (bytes that go through the
  // parser first) asks for this many bytes.
  std::size_t parser_read_bytes = 64 * 1024;
};

}  // namespace torvek
