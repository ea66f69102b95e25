// Server connections: what this folder offers.
//
//  - `Connection` (rpc/connection.hpp): one authenticated WebSocket
//    connection to a server's desktop endpoint, opened with
//    `Connection::connect` under the profile's trust mode, with numbered
//    requests (`request`, `call`, and `attempt`/`attempt_call` with
//    `RequestAttempt`, which says whether the frame was sent), `close`, its
//    end (`ended`, `on_end`; the WebSocket layer's keep-alive ends a silent
//    one), and the release of its last holder; the end of the runtime that
//    carries it ends it too. Its strand side (rpc/session.hpp,
//    rpc/session_fsm.hpp, rpc/session_registry.hpp, rpc/pending_map.hpp,
//    rpc/transport.hpp, rpc/closing_layer.hpp, rpc/tcp_open.hpp) is internal
//    to it.
//  - The protocol rules without I/O (rpc/protocol.hpp): `is_connection_error`,
//    `interpret_reply`, `write_request_frame`, `write_call_frame`, the endpoint URL and the pin
//    check of a new connection.
//  - The certificate probe (rpc/probe.hpp): `probe_certificate`.
//  - Every limit, with the program's values as defaults (rpc/limits.hpp).
// The name lookup, the TLS connectors and the fingerprint it uses are net/'s.
#pragma once

#include "rpc/connection.hpp"
#include "rpc/limits.hpp"
#include "rpc/probe.hpp"
#include "rpc/protocol.hpp"
