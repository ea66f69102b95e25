// An HTTP(S) client for one GET at a time: the reply's head at once, its
// body piece by piece as the network delivers it, so that a body is never
// held whole in memory. No redirect is followed; every wait on the network
// is bounded (`HttpLimits`).
//
// Beast lives only in http_client.cpp and its reply driver; this header keeps
// it out of its users.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "net/http_limits.hpp"
#include "net/tls.hpp"

namespace torvek {

// A GET request: its URL and its headers in the order they are sent (after
// "Host", which the client adds).
struct HttpGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Set when a header value cannot be sent; the request then fails when it
  // is sent, before any network use.
  std::optional<std::string> error;

  // Adds a header; a value with a byte below 0x20 other than tab, or 0x7F,
  // is not added and makes the request carry `net_text::kBadHeaderValue`.
  void add_header(std::string name, std::string_view value);
};

// The reply: its head at once, its body on demand. Once the body is asked
// for, it is read ahead on the connection's own while the caller works with
// the pieces already read. Move-only; releasing it stops the reading and
// closes the connection.
class HttpReply {
 public:
  class Impl;
  explicit HttpReply(std::shared_ptr<Impl> impl);
  HttpReply(HttpReply&&) noexcept;
  HttpReply& operator=(HttpReply&&) noexcept;
  ~HttpReply();

  unsigned status() const;
  // The declared length (Content-Length), if any.
  std::optional<std::uint64_t> content_length() const;
  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;

  // The next piece of the body: what has arrived since the last piece, at
  // most the limit's chunk size and at least its least piece size, unless the
  // ring's end or the body's end comes first (`HttpLimits`); valid until the
  // next call. Empty at the end of the body. A connection closed before the
  // declared length counts as the end (the caller compares the counts). The
  // failure is the client's text, after every byte read before it.
  Task<Result<std::span<const char>, std::string>> read_chunk();

  // Up to `limit` bytes of the body, of which no more is read; empty when
  // reading it fails.
  Task<std::string> read_text(std::size_t limit);

 private:
  std::shared_ptr<Impl> impl_;
};

// How a client's connections are secured: TLS with `connector`, whose
// verification decides which certificates pass; `check_host` makes the
// handshake also require the URL's host name (or address) in the certificate.
struct HttpTls {
  TlsConnector connector;
  bool check_host = false;
};

class HttpClient {
 public:
  // Without `tls`: plain HTTP.
  HttpClient(std::optional<HttpTls> tls, HttpLimits limits);

  // Sends the request and reads the reply's head. A failure (the URL, the
  // name lookup, the connection, TLS, a header, the head) is the client's
  // text; a status outside 2xx is no failure here.
  Task<Result<HttpReply, std::string>> send(HttpGet request) const;

  struct Settings;

 private:
  std::shared_ptr<const Settings> settings_;
};

}  // namespace torvek
