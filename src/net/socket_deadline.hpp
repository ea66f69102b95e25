// A deadline that holds for any read or write on a TCP stream. Beast's TCP
// stream checks its own deadline only while one of its operations waits: a
// peer that sends a byte whenever the client reads (a trickling server, a
// client that runs late on a busy machine) finds every read completing at
// once, and that deadline never ends the exchange. This guard shuts the
// socket down when its deadline passes, whatever is pending, so that the
// next read or write fails at once; destroyed first, it does nothing.
//
// While the guard is armed it is the only one that may end the socket: the
// stream's own expiry is turned off, so that Beast's timer can never close
// the socket (and the system reuse its number for another connection)
// before the guard acts on that number. The guard must be destroyed before
// the stream is closed or moved away.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace torvek {

class SocketDeadline {
 public:
  SocketDeadline(boost::beast::tcp_stream& stream, std::chrono::steady_clock::time_point deadline);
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
