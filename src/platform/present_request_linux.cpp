#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/present_request.hpp"

namespace torvek::platform {

namespace {

constexpr std::string_view kRequest = "present";

struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// The abstract address: a NUL, then the name (not NUL-terminated).
SocketAddress abstract_address(std::string_view name) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::memcpy(result.address.sun_path + 1, name.data(), name.size());
  result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return result;
}

int datagram_socket() { return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

}  // namespace

Result<PresentListener, std::string> PresentListener::bind(std::string_view name) {
  if (name.empty() || name.size() > kMaxSocketName) return Failure{os_error_text(ENAMETOOLONG)};
  const int fd = datagram_socket();
  if (fd < 0) return Failure{last_os_error_text()};
  // Makes the kernel attach each sender's credentials to its datagrams.
  const int on = 1;
  const auto address = abstract_address(name);
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    const int code = errno;
    ::close(fd);
    return Failure{os_error_text(code)};
  }
  return PresentListener(fd);
}

PresentListener::PresentListener(PresentListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

PresentListener& PresentListener::operator=(PresentListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PresentListener::~PresentListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool PresentListener::take_requests() {
  bool requested = false;
  for (;;) {
    char body[kRequest.size() + 1];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec part{body, sizeof body};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return requested;  // nothing more waits (EAGAIN) or the socket failed
    }
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) continue;
    if (std::string_view(body, static_cast<std::size_t>(got)) != kRequest) continue;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
      if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_CREDENTIALS) continue;
      ucred sender{};
      std::memcpy(&sender, CMSG_DATA(item), sizeof sender);
      if (sender.uid == ::geteuid()) requested = true;
    }
  }
}

bool send_present_request(std::string_view name) {
  if (name.empty() || name.size() > kMaxSocketName) return false;
  const int fd = datagram_socket();
  if (fd < 0) return false;
  const auto address = abstract_address(name);
  ssize_t sent;
  do {
    sent = ::sendto(fd, kRequest.data(), kRequest.size(), MSG_DONTWAIT,
                    reinterpret_cast<const sockaddr*>(&address.address), address.length);
  } while (sent < 0 && errno == EINTR);
  // A full queue means requests are already waiting for the running copy.
  const bool delivered = sent == static_cast<ssize_t>(kRequest.size()) || errno == EAGAIN;
  ::close(fd);
  return delivered;
}

}  // namespace torvek::platform
