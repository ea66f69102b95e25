/*
 * Opens a TCP connection in two stages, lookup and connect, that share one absolute deadline: time
 * spent on the lookup shortens what is left for the connect. A failure of either stage comes back
 * as a StageFailure. The lookup runs in a task of its own and answers through a one-shot channel,
 * so the waiting side can give up while the blocking call is still running.
 */
#include "rpc/tcp_open.hpp"

#include "core/oneshot.hpp"
#include "net/resolve.hpp"

namespace torvek::rpc {

namespace {

namespace beast = boost::beast;
using tcp = net::ip::tcp;

Task<Result<Endpoints, StageFailure>> resolve_until(std::string host, std::uint16_t port,
                                                    Clock::time_point deadline) {
  if (auto literal = literal_endpoints(host, port)) co_return std::move(*literal);

  using Channel = OneShot<Result<Endpoints, std::string>>;
  auto [sender, receiver] = Channel::make();
  // The lambda captures nothing: parameters live in the coroutine's frame, while captures would
  // die with the temporary lambda.
  spawn(co_await net::this_coro::executor,
        [](Channel::Sender sender, std::string host, std::uint16_t port) -> Task<void> {
          // Not built inside the co_await: g++ 12 mis-copies such lambdas.
          auto lookup = [&host, port] { return look_up(host, port); };
          sender.send(co_await run_blocking(std::move(lookup)));
        }(std::move(sender), host, port));
  auto got = co_await receiver.receive_until(deadline);
  if (got.outcome == Channel::Outcome::TimedOut) co_return StageFailure{true, {}};
  if (got.outcome == Channel::Outcome::Closed) {
    co_return StageFailure{false, "the name lookup ended without an answer"};
  }
  // Two layers: `*got.value` is the lookup's own result, `**got.value` its endpoints.
  if (!*got.value) co_return StageFailure{false, std::move(*got.value).error()};
  co_return std::move(**got.value);
}

}  // namespace

bool ran_out(const beast::error_code& error, Clock::time_point deadline) {
  // The clock counts as well: a connection refused just after the deadline is still a timeout,
  // whatever its error code.
  return error == beast::error::timeout || Clock::now() >= deadline;
}

Task<Result<beast::tcp_stream, StageFailure>> open_tcp(const ContinuingStrand& strand,
                                                       std::string host, std::uint16_t port,
                                                       Clock::time_point deadline) {
  auto endpoints = co_await resolve_until(std::move(host), port, deadline);
  if (!endpoints) co_return std::move(endpoints).error();
  beast::tcp_stream stream(strand);
  stream.expires_at(deadline);
  auto [error, endpoint] = co_await stream.async_connect(*endpoints, kAwaitTuple);
  if (error) co_return StageFailure{ran_out(error, deadline), error.message()};
  // Failing to turn off send coalescing only costs latency, so it doesn't fail the connection.
  beast::error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);
  co_return std::move(stream);
}

}  // namespace torvek::rpc
