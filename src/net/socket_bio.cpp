/*
 * Builds an OpenSSL BIO method with its own read and write callbacks and takes the rest from
 * OpenSSL's socket BIO. One method table serves every BIO, while each BIO holds its own
 * descriptor; retry flags tell OpenSSL whether a -1 means "try again" or a failure.
 */
#include "net/socket_bio.hpp"

#include <cerrno>
#include <cstddef>

#include <sys/socket.h>

#include <openssl/bio.h>

namespace torvek {

namespace {

// EINTR counts too: the interrupted call moved no bytes and can simply be repeated.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int socket_write(BIO* bio, const char* data, int length) {
  errno = 0;
  const ssize_t sent =
      ::send(BIO_get_fd(bio, nullptr), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  // Flags left from an earlier call would make a hard failure look like a retry.
  BIO_clear_retry_flags(bio);
  if (sent < 0 && would_block(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int socket_read(BIO* bio, char* data, int length) {
  errno = 0;
  const ssize_t got = ::recv(BIO_get_fd(bio, nullptr), data, static_cast<std::size_t>(length), 0);
  BIO_clear_retry_flags(bio);
  if (got < 0 && would_block(errno)) BIO_set_retry_read(bio);
  // What lets OpenSSL tell a peer that closed without close_notify.
  if (got == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(got);
}

BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(
        BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "torvek socket");
    if (!made) return made;
    const BIO_METHOD* base = BIO_s_socket();
    BIO_meth_set_write(made, socket_write);
    BIO_meth_set_read(made, socket_read);
    // The borrowed control function stores and returns the descriptor, which BIO_set_fd and the
    // callbacks' BIO_get_fd depend on.
    BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(made, BIO_meth_get_create(base));
    BIO_meth_set_destroy(made, BIO_meth_get_destroy(base));
    BIO_meth_set_puts(made, BIO_meth_get_puts(base));
    return made;
  }();
  return method;
}

}  // namespace

BIO* new_socket_bio(int fd) {
  BIO_METHOD* method = socket_method();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio) BIO_set_fd(bio, fd, BIO_NOCLOSE);
  return bio;
}

}  // namespace torvek
