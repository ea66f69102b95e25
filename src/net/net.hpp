// The network pieces that the server connection, the certificate probe and
// the backup download share.
//
//   resolve.hpp       literal_endpoints, look_up, resolve
//   tls.hpp           the TLS connectors of the trust modes, SNI and host
//                     checks, the handshake's failure text, the peer's certificate
//   fingerprint.hpp   sha256_hex, pin_matches
//   header_value.hpp  is_valid_header_value
#pragma once

#include "net/fingerprint.hpp"
#include "net/header_value.hpp"
#include "net/resolve.hpp"
#include "net/tls.hpp"
