// Internal to the connection code: the sessions of one execution context (a
// runtime's io_context), so that the context's end ends them.
//
// When a context shuts down, Asio destroys the handlers of its own pending
// operations without calling them. A session also keeps handlers of its
// callers (requests waiting for their replies, callers of close), and each
// of those holds its connection and through it the session: left alone,
// they would keep one another, the socket and its buffers for ever. At
// shutdown every live session lets go of them the same way and closes its
// socket.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/execution_context.hpp>

namespace torvek::rpc {

class Session;

class SessionRegistry final : public boost::asio::execution_context::service {
 public:
  using key_type = SessionRegistry;
  // NOLINTNEXTLINE(cert-err58-cpp): Asio's key of the service; its constructor does nothing
  static inline boost::asio::execution_context::id id;

  explicit SessionRegistry(boost::asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<Session>& session);
  void remove(const Session* session);

 private:
  // Runs when the context shuts down, after its threads have stopped.
  void shutdown() override;

  std::mutex mutex_;
  std::unordered_map<const Session*, std::weak_ptr<Session>> sessions_;  // under mutex_
};

}  // namespace torvek::rpc
