// A deadline that holds for any read or write on a socket. Beast's TCP stream
// checks its own deadline only while one of its operations waits: a peer
// that sends a byte whenever the client reads (a trickling server, a client
// that runs late on a busy machine) finds every read completing at once, and
// that deadline never ends the exchange. This guard shuts the socket down
// when its deadline passes, whatever is pending, so that the next read or
// write fails at once; destroyed first, it does nothing.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace torvek {

class SocketDeadline {
 public:
  // `socket` is the descriptor of a socket that stays open while the guard
  // lives (moving its stream keeps the descriptor).
  SocketDeadline(const boost::asio::any_io_executor& executor, int socket,
                 std::chrono::steady_clock::time_point deadline);
  ~SocketDeadline();
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

  // True once the deadline has shut the socket down.
  bool fired() const;

 private:
  struct State {
    mutable std::mutex mutex;
    bool armed = true;
    bool fired = false;
  };
  boost::asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

}  // namespace torvek
