// An OpenSSL BIO on a connected socket that it does not own.
#pragma once

typedef struct bio_st BIO;

namespace torvek {

// A BIO that reads with recv(2) and writes with send(2) and MSG_NOSIGNAL:
// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when
// the peer has gone. A read or write that would block is marked for retry
// (the caller waits for the socket and tries again); a read of 0 bytes marks
// the end of the peer's data. Closing the BIO leaves `fd` open. Null when
// OpenSSL cannot allocate one.
BIO* new_socket_bio(int fd);

}  // namespace torvek
