// The network pieces that the server connection, the certificate probe and
// the backup download share.
//
//   resolve.hpp            literal_endpoints, look_up, resolve
//   tls.hpp                the TLS connectors of the trust modes (verifying,
//                          accept-any, pinned), SNI and host checks, the
//                          handshake's failure text, the peer's certificate
//   tls_client.hpp         TlsStream (Beast's TLS stream over a TCP stream) and
//                          its handshake for one host
//   socket_deadline.hpp    SocketDeadline, a deadline that shuts a socket down
//                          whatever the peer's pace
//   fingerprint.hpp        sha256_hex, pin_matches
//   header_value.hpp       is_valid_header_value
//   http_client.hpp        HttpClient, HttpGet, HttpReply: one GET, the head,
//                          the body piece by piece
//   http_limits.hpp        HttpLimits, every limit of the HTTP client
//   http_reply_fsm.hpp     HttpReplyFsm, the reading of a reply as a state
//                          machine without I/O
//   http_reply_driver.hpp  the client's driver of one reply: the machine's
//                          reads, timer and waiting caller
#pragma once

#include "net/fingerprint.hpp"
#include "net/header_value.hpp"
#include "net/http_client.hpp"
#include "net/http_limits.hpp"
#include "net/http_reply_driver.hpp"
#include "net/http_reply_fsm.hpp"
#include "net/resolve.hpp"
#include "net/socket_deadline.hpp"
#include "net/tls.hpp"
#include "net/tls_client.hpp"
