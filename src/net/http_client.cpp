// The HTTP client on Beast: the name looked up on the blocking pool, TCP,
// TLS, one GET under Beast's time limits; then the reply read by
// `HttpReplyFsm`, driven by a loop on the connection's strand that does
// what the machine asks: asynchronous reads, one timer for the limits of
// the head and the body, the hand-off of pieces to the caller.
#include "net/http_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associator.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include "core/continuing_executor.hpp"
#include "core/panic.hpp"
#include "core/url.hpp"
#include "core/waiter.hpp"
#include "net/header_value.hpp"
#include "net/http_reply_fsm.hpp"
#include "net/resolve.hpp"
#include "net/tls_client.hpp"

namespace torvek {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr auto kTuple = net::as_tuple(net::use_awaitable);

using Clock = HttpReplyFsm::Clock;
using Event = HttpReplyFsm::Event;
using NetAction = HttpReplyFsm::NetAction;
using CallerAction = HttpReplyFsm::CallerAction;
// A Beast stream is not thread-safe: every operation of one connection (its
// reads, its timer, the machine) runs on that connection's strand. Its
// executor keeps each step on the thread that ran the one before.
using Strand = ContinuingStrand;

// The caller of a reply, waiting for its answer.
class CallerWaiter {
 public:
  virtual ~CallerWaiter() = default;
  // From the loop or the timer: the caller resumes beside them (through a
  // post, on another thread), so that network reads and the caller's work
  // overlap.
  virtual void resume_beside(CallerAction action) = 0;
  // From the caller's own event: it resumes after it, on this thread.
  virtual void resume_after(CallerAction action) = 0;
};

template <class Handler>
class CallerWaiterFor final : public CallerWaiter {
 public:
  explicit CallerWaiterFor(Handler handler)
      : handler_(std::move(handler)), work_(net::make_work_guard(handler_)) {}
  void resume_beside(CallerAction action) override { resume(std::move(action), true); }
  void resume_after(CallerAction action) override { resume(std::move(action), false); }

 private:
  void resume(CallerAction action, bool beside) {
    auto executor = work_.get_executor();
    auto resume = [handler = std::move(handler_), action = std::move(action)]() mutable {
      std::move(handler)(std::move(action));
    };
    if (beside) {
      net::post(executor, std::move(resume));
    } else {
      net::defer(executor, std::move(resume));
    }
    work_.reset();
  }

  Handler handler_;
  net::executor_work_guard<net::associated_executor_t<Handler>> work_;
};

// A read's completion handler, marked as the continuation of the loop that
// started it: a read whose bytes were there already then completes on the
// same thread, instead of waking another thread for every read.
template <class Handler>
class ContinuingHandler {
 public:
  explicit ContinuingHandler(Handler handler) : handler_(std::move(handler)) {}
  template <class... Args>
  void operator()(Args&&... args) {
    std::move(handler_)(std::forward<Args>(args)...);
  }
  const Handler& get() const noexcept { return handler_; }
  friend bool asio_handler_is_continuation(ContinuingHandler*) { return true; }

 private:
  Handler handler_;
};

}  // namespace
}  // namespace torvek

// The wrapped handler's executor, allocator and cancellation slot are the
// continuing handler's.
template <template <typename, typename> class Associator, typename Handler,
          typename DefaultCandidate>
struct boost::asio::associator<Associator, torvek::ContinuingHandler<Handler>, DefaultCandidate> {
  using type = typename Associator<Handler, DefaultCandidate>::type;
  static type get(const torvek::ContinuingHandler<Handler>& handler) noexcept {
    return Associator<Handler, DefaultCandidate>::get(handler.get());
  }
  static auto get(const torvek::ContinuingHandler<Handler>& handler,
                  const DefaultCandidate& candidate) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(handler.get(), candidate)) {
    return Associator<Handler, DefaultCandidate>::get(handler.get(), candidate);
  }
};

namespace torvek {

struct HttpClient::Settings {
  std::optional<HttpTls> tls;
  HttpLimits limits;
};

// ---------------------------------------------------------------------------
// The reply

// The machine of one reply and the three parties that feed it events: the
// loop (its reads, on the strand), the timer (on the strand) and the caller
// (its takes and its release, on its own thread, so that it never waits for
// a read in progress). Each feeds its event under `mutex_`, which guards the
// machine and the parked parties and is never held across I/O or a
// resumption; what the step asks of the other parties is done after it is
// released: a parked loop is woken with its next action, a read under way is
// cancelled, a waiting caller is answered. The stream and the timer are
// touched on the strand only.
class HttpReply::Impl : public std::enable_shared_from_this<HttpReply::Impl> {
 public:
  Impl(const Strand& strand, const HttpLimits& limits)
      : strand_(strand),
        least_piece_bytes_(limits.least_piece_bytes),
        timer_(strand),
        fsm_(limits) {}
  virtual ~Impl() = default;

  // Written before the caller had Head, and never again.
  const HttpReplyFsm::Head& head() const { return fsm_.head(); }
  std::size_t least_piece_bytes() const { return least_piece_bytes_; }

  // Feeds a caller's event (Start on the strand, Take on the caller's
  // thread) and waits for the answer.
  Task<CallerAction> call(Event event) {
    return net::async_initiate<const net::use_awaitable_t<>&, void(CallerAction)>(
        [self = shared_from_this(), event](auto handler) mutable {
          std::unique_ptr<CallerWaiter> caller =
              std::make_unique<CallerWaiterFor<decltype(handler)>>(std::move(handler));
          std::unique_lock lock(self->mutex_);
          event.now = Clock::now();
          auto step = self->fsm_.resume(event);
          const bool start = event.kind == Event::Kind::Start;
          Others others = self->others_of(step, start ? Party::Start : Party::Caller);
          const bool waits = step.caller.kind == CallerAction::Kind::Wait;
          if (waits) self->waiting_caller_ = std::move(caller);
          lock.unlock();
          if (start) self->start_loop(step.net);
          self->carry_out(std::move(others), false);
          // NOLINTNEXTLINE(bugprone-use-after-move): moved above only when the caller waits
          if (!waits) caller->resume_after(std::move(step.caller));
        },
        net::use_awaitable);
  }

  // The caller let go: the reading stops, the connection closes.
  void stop() {
    std::unique_lock lock(mutex_);
    auto step = fsm_.resume(Event::stop());
    Others others = others_of(step, Party::Caller);
    lock.unlock();
    carry_out(std::move(others), false);
  }

 protected:
  // Starts the loop with the first read (on the strand).
  virtual void start_loop(NetAction first) = 0;
  // Aborts the read under way (on the strand).
  virtual void cancel_read() = 0;

  // Feeds the result of the loop's read; the loop's next action.
  NetAction read_done(std::size_t bytes, const beast::error_code& error) {
    std::unique_lock lock(mutex_);
    auto step = fsm_.resume(Event::read_done(bytes, error, Clock::now()));
    Others others = others_of(step, Party::Loop);
    lock.unlock();
    carry_out(std::move(others), true);
    return step.net;
  }

  // After a Park: waits until an event of the caller wakes the loop with its
  // next action (or takes the one that came first).
  Task<NetAction> park() {
    return net::async_initiate<const net::use_awaitable_t<>&, void(NetAction)>(
        [this](auto handler) {
          auto waiter = detail::make_waiter<NetAction>(std::move(handler));
          std::unique_lock lock(mutex_);
          if (!early_wake_) {
            parked_loop_ = std::move(waiter);
            return;
          }
          const NetAction action = *std::exchange(early_wake_, std::nullopt);
          lock.unlock();
          waiter->complete(action);
        },
        net::use_awaitable);
  }

  // Sets the timer (on the strand); its end feeds the machine.
  void set_timer(HttpReplyFsm::TimePoint at) {
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this()](const beast::error_code& error) {
      if (error) return;  // set anew, or stopped when the connection closed
      std::unique_lock lock(self->mutex_);
      auto step = self->fsm_.resume(Event::timer_fired(Clock::now()));
      Others others = self->others_of(step, Party::Timer);
      lock.unlock();
      self->carry_out(std::move(others), true);
    });
  }

  void stop_timer() { timer_.cancel(); }

  Strand strand_;

 private:
  enum class Party { Start, Loop, Caller, Timer };

  const std::size_t least_piece_bytes_;

  // What a step asks of the parties other than the one whose event it was.
  struct Others {
    std::unique_ptr<detail::Waiter<NetAction>> loop;  // parked: woken with `loop_action`
    NetAction loop_action;
    bool cancel_read = false;
    std::optional<HttpReplyFsm::TimePoint> timer;  // the timer's own step: set it again
    std::unique_ptr<CallerWaiter> caller;          // waiting: answered with `answer`
    CallerAction answer;
  };

  // Under the mutex.
  Others others_of(HttpReplyFsm::Step& step, Party party) {
    Others others;
    switch (step.net.kind) {
      case NetAction::Kind::Read:
      case NetAction::Kind::Close:
        if (party == Party::Start || party == Party::Loop) break;  // the loop's own
        if (parked_loop_) {
          others.loop = std::move(parked_loop_);
          others.loop_action = step.net;
        } else {
          early_wake_ = step.net;  // between its Park step and its wait
        }
        break;
      case NetAction::Kind::Cancel:
        if (early_wake_) {
          early_wake_->kind = NetAction::Kind::Close;  // the read was not begun
        } else {
          others.cancel_read = true;
        }
        break;
      case NetAction::Kind::None:
        if (party == Party::Timer) others.timer = step.net.timer;
        break;
      default: break;
    }
    if ((party == Party::Loop || party == Party::Timer) &&
        step.caller.kind != CallerAction::Kind::None) {
      if (!waiting_caller_) panic("the reply's caller is not waiting");
      others.caller = std::move(waiting_caller_);
      others.answer = std::move(step.caller);
    }
    return others;
  }

  // Without the mutex.
  void carry_out(Others others, bool on_strand) {
    if (others.loop) others.loop->complete(others.loop_action);
    if (others.cancel_read) {
      if (on_strand) {
        cancel_read();
      } else {
        net::post(strand_, [self = shared_from_this()] { self->cancel_read(); });
      }
    }
    if (others.timer) set_timer(*others.timer);  // only from the timer, on the strand
    if (others.caller) others.caller->resume_beside(std::move(others.answer));
  }

  net::steady_timer timer_;
  std::mutex mutex_;
  HttpReplyFsm fsm_;
  std::unique_ptr<detail::Waiter<NetAction>> parked_loop_;  // after a Park, while it waits
  std::optional<NetAction> early_wake_;           // woken after its Park step, before its wait
  std::unique_ptr<CallerWaiter> waiting_caller_;  // after a Wait
};

namespace {

template <class Stream>
auto read_some(Stream& stream, std::span<char> into) {
  return net::async_initiate<decltype(kTuple)&, void(beast::error_code, std::size_t)>(
      [&stream, into](auto handler) {
        stream.async_read_some(net::buffer(into.data(), into.size()),
                               ContinuingHandler<decltype(handler)>(std::move(handler)));
      },
      kTuple);
}

template <class Stream>
class StreamReply final : public HttpReply::Impl {
 public:
  StreamReply(const Strand& strand, const HttpLimits& limits, Stream stream)
      : Impl(strand, limits), stream_(std::move(stream)) {}

 private:
  void start_loop(NetAction first) override {
    auto self = std::static_pointer_cast<StreamReply>(shared_from_this());
    spawn(strand_, loop(std::move(self), first));
  }

  // A cancel that comes after the loop was woken to read but before it began
  // the read is kept for that read, which then returns at once. The machine
  // cancels only to end the reading (a time-out, the caller's release), so
  // the socket is closed rather than its wait cancelled: a TLS read whose
  // socket wait has just completed would start another one, which a cancel
  // no longer reaches.
  void cancel_read() override {
    if (reading_) {
      beast::get_lowest_layer(stream_).close();
    } else {
      cancelled_ = true;
    }
  }

  // The I/O of the reply: what the machine asks the network side to do.
  static Task<void> loop(std::shared_ptr<StreamReply> self, NetAction action) {
    for (;;) {
      switch (action.kind) {
        case NetAction::Kind::Read: {
          if (action.timer) self->set_timer(*action.timer);
          if (self->cancelled_) {
            action = self->read_done(0, net::error::operation_aborted);
            break;
          }
          self->reading_ = true;
          auto [error, bytes] = co_await read_some(self->stream_, action.into);
          self->reading_ = false;
          action = self->read_done(bytes, error);
          break;
        }
        case NetAction::Kind::Park: action = co_await self->park(); break;
        case NetAction::Kind::Close: {
          self->stop_timer();
          beast::get_lowest_layer(self->stream_).close();
          co_return;
        }
        default: panic("the reply's loop was given no action");
      }
    }
  }

  Stream stream_;
  // On the strand: a read is under way; a cancel came while none was.
  bool reading_ = false;
  bool cancelled_ = false;
};

template <class Stream>
Task<Result<HttpReply, std::string>> exchange(std::shared_ptr<const HttpClient::Settings> settings,
                                              Strand strand, Stream stream, const ParsedUrl& url,
                                              const HttpGet& request) {
  http::request<http::empty_body> message{http::verb::get, url.target, 11};
  message.set(http::field::host, url.authority());
  for (const auto& [name, value] : request.headers) message.insert(name, value);
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(settings->limits.response_timeout);
  auto [write_error, written] = co_await http::async_write(stream, message, kTuple);
  if (write_error) co_return write_error.message();
  tcp_layer.expires_never();  // the reply's own limits take over

  auto reply = std::make_shared<StreamReply<Stream>>(strand, settings->limits, std::move(stream));
  auto head = co_await reply->call(Event::start({}));
  if (head.kind != CallerAction::Kind::Head) co_return std::move(head.text);
  co_return HttpReply(std::move(reply));
}

Task<Result<HttpReply, std::string>> send_on_strand(
    std::shared_ptr<const HttpClient::Settings> settings, Strand strand, HttpGet request) {
  auto url = parse_url(request.url);
  if (!url) co_return std::move(url.error().text);

  auto endpoints = co_await resolve(url->bare_host(), url->port_or_default());
  if (!endpoints) co_return std::move(endpoints).error();
  beast::tcp_stream tcp_stream(strand);
  tcp_stream.expires_after(settings->limits.response_timeout);
  auto [connect_error, endpoint] = co_await tcp_stream.async_connect(*endpoints, kTuple);
  if (connect_error) co_return connect_error.message();
  beast::error_code ignored;
  tcp_stream.socket().set_option(tcp::no_delay(true), ignored);

  if (!settings->tls) {
    co_return co_await exchange(std::move(settings), std::move(strand), std::move(tcp_stream), *url,
                                request);
  }
  tcp_stream.expires_after(settings->limits.response_timeout);
  auto tls = co_await tls_handshake(std::move(tcp_stream), settings->tls->connector,
                                    url->bare_host(), url->host_is_ip, settings->tls->check_host);
  if (!tls) co_return std::move(tls.error().text);
  co_return co_await exchange(std::move(settings), std::move(strand), std::move(*tls), *url,
                              request);
}

}  // namespace

// ---------------------------------------------------------------------------

void HttpGet::add_header(std::string name, std::string_view value) {
  if (!is_valid_header_value(value)) {
    if (!error) error = std::string(net_text::kBadHeaderValue);
    return;
  }
  headers.emplace_back(std::move(name), std::string(value));
}

HttpReply::HttpReply(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->stop();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
HttpReply::~HttpReply() {
  if (impl_) impl_->stop();
}

// The head is written before the caller had it and never changes after.
unsigned HttpReply::status() const { return impl_->head().status; }

std::optional<std::uint64_t> HttpReply::content_length() const {
  return impl_->head().content_length;
}

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [field, value] : impl_->head().fields) {
    if (beast::iequals(field, beast::string_view(name.data(), name.size()))) return value;
  }
  return std::nullopt;
}

Task<Result<std::span<const char>, std::string>> HttpReply::read_chunk() {
  auto answer =
      co_await impl_->call(Event::take({}, HttpReplyFsm::kWholeBody, impl_->least_piece_bytes()));
  if (answer.kind == CallerAction::Kind::Failure) co_return std::move(answer.text);
  co_return answer.piece;  // empty at the end
}

Task<std::string> HttpReply::read_text(std::size_t limit) {
  std::string text;
  for (;;) {
    auto answer = co_await impl_->call(Event::take({}, limit));
    if (answer.kind == CallerAction::Kind::Failure) co_return std::string();
    if (answer.kind != CallerAction::Kind::Piece) break;
    text.append(answer.piece.data(), std::min(answer.piece.size(), limit - text.size()));
    if (text.size() >= limit) break;
  }
  co_return text;
}

HttpClient::HttpClient(std::optional<HttpTls> tls, HttpLimits limits)
    : settings_(std::make_shared<const Settings>(Settings{std::move(tls), limits})) {}

Task<Result<HttpReply, std::string>> HttpClient::send(HttpGet request) const {
  if (request.error) co_return std::move(*request.error);  // before any network use
  Strand strand(ContinuingExecutor::over(co_await net::this_coro::executor));
  co_return co_await run_on(strand, send_on_strand(settings_, strand, std::move(request)));
}

}  // namespace torvek
