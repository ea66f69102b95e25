#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/file_descriptor.hpp"
#include "platform/os_error.hpp"
#include "platform/present_request.hpp"

namespace torvek::platform {

namespace fs = std::filesystem;

namespace {

std::optional<sockaddr_un> address_of(const fs::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name.size() > kMaxSocketPath) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  return address;
}

// The user of the process at the other end of a connected socket.
std::optional<uid_t> peer_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
    return std::nullopt;
  return peer.uid;
}

int seqpacket_socket() {
  return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

}  // namespace

Result<PresentListener, std::string> PresentListener::bind(const fs::path& path) {
  const auto address = address_of(path);
  if (!address) return Failure{os_error_text(ENAMETOOLONG)};
  FileDescriptor socket(seqpacket_socket());
  if (!socket.valid()) return Failure{last_os_error_text()};
  // Only the lock's holder binds, so a socket file here belongs to a copy
  // that has ended.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return Failure{last_os_error_text()};
  struct stat bound {};
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(path.c_str(), &bound) != 0 ||
      ::listen(socket.get(), 16) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    return Failure{os_error_text(code)};
  }
  return PresentListener(path, socket.release(), bound.st_dev, bound.st_ino);
}

PresentListener::PresentListener(PresentListener&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

PresentListener& PresentListener::operator=(PresentListener&& other) noexcept {
  if (this != &other) {
    close_and_remove();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

PresentListener::~PresentListener() { close_and_remove(); }

void PresentListener::close_and_remove() noexcept {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)
    ::unlink(path_.c_str());
}

bool PresentListener::take_requests() {
  bool requested = false;
  for (;;) {
    FileDescriptor connection(::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.valid()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return requested;  // nothing more waits (EAGAIN) or the socket failed
    }
    // The sender's user as it was when it connected, even if it has gone.
    if (peer_user(connection.get()) == ::geteuid()) requested = true;
  }
}

PresentAnswer ask_to_present(const fs::path& path) {
  const auto address = address_of(path);
  if (!address) return PresentAnswer::NoListener;
  FileDescriptor socket(seqpacket_socket());
  if (!socket.valid()) return PresentAnswer::NoListener;
  int connected;
  do {
    connected =
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (connected != 0 && errno == EINTR);
  // Refused (a socket file whose copy has ended), missing, or a full queue.
  if (connected != 0) return PresentAnswer::NoListener;
  // The listener's user as it was when it began to listen.
  if (peer_user(socket.get()) != ::geteuid()) return PresentAnswer::OtherUser;
  return PresentAnswer::Presented;
}

}  // namespace torvek::platform
