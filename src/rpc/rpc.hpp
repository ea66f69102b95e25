// Server connections: what this folder offers.
//
//  - `Connection` (rpc/connection.hpp): one authenticated WebSocket
//    connection to a server's desktop endpoint, opened with
//    `Connection::connect` under the profile's trust mode, with numbered
//    requests (`request`, `call`), `close`, and the release of its last
//    holder; `PendingMap`, `remove_pending`.
//  - The protocol rules without I/O (rpc/protocol.hpp): `is_connection_error`,
//    `interpret_reply`, `write_request_frame`, `host_for_url`, the endpoint
//    URL and its parser, the token header check and the pin check.
//  - The certificate probe (rpc/probe.hpp): `probe_certificate`,
//    `fetch_peer_certificate`; the fingerprint `sha256_hex`
//    (rpc/fingerprint.hpp); the TLS connector `accept_any_tls_connector`
//    (rpc/tls.hpp).
//  - Every limit, with the program's values as defaults (rpc/limits.hpp).
#pragma once

#include "rpc/connection.hpp"
#include "rpc/fingerprint.hpp"
#include "rpc/limits.hpp"
#include "rpc/probe.hpp"
#include "rpc/protocol.hpp"
#include "rpc/tls.hpp"
