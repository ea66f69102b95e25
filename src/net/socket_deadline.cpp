#include "net/socket_deadline.hpp"

#include <sys/socket.h>

#include <boost/system/error_code.hpp>

namespace torvek {

SocketDeadline::SocketDeadline(boost::beast::tcp_stream& stream,
                               std::chrono::steady_clock::time_point deadline)
    : timer_(stream.get_executor(), deadline), state_(std::make_shared<State>()) {
  // From here until the guard goes, nothing but the guard ends the socket,
  // so its number stays this socket's.
  stream.expires_never();
  const int socket = stream.socket().native_handle();
  timer_.async_wait([socket, state = state_](const boost::system::error_code& error) {
    if (error) return;
    // Under the lock, so that a guard being destroyed (whose socket is
    // closed right after) is never reached.
    std::lock_guard lock(state->mutex);
    if (!state->armed) return;
    state->fired = true;
    ::shutdown(socket, SHUT_RDWR);
  });
}

SocketDeadline::~SocketDeadline() {
  {
    std::lock_guard lock(state_->mutex);
    state_->armed = false;
  }
  timer_.cancel();
}

bool SocketDeadline::fired() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

}  // namespace torvek
