#include "net/http_reply_driver.hpp"

#include <span>
#include <utility>

#include <boost/asio/associator.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>

#include "core/panic.hpp"

namespace torvek {

namespace beast = boost::beast;

namespace {

using Clock = HttpReplyFsm::Clock;
using Event = HttpReplyFsm::Event;
using NetAction = HttpReplyFsm::NetAction;
using CallerAction = HttpReplyFsm::CallerAction;

template <class Handler>
class CallerWaiterFor final : public HttpReply::Impl::CallerWaiter {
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

// ---------------------------------------------------------------------------
// The machine and its parties

HttpReply::Impl::Impl(const HttpStrand& strand, const HttpLimits& limits)
    : strand_(strand), least_piece_bytes_(limits.least_piece_bytes), timer_(strand), fsm_(limits) {}

HttpReply::Impl::~Impl() = default;

Task<CallerAction> HttpReply::Impl::call(Event event) {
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

void HttpReply::Impl::stop() {
  std::unique_lock lock(mutex_);
  auto step = fsm_.resume(Event::stop());
  Others others = others_of(step, Party::Caller);
  lock.unlock();
  carry_out(std::move(others), false);
}

NetAction HttpReply::Impl::read_done(std::size_t bytes, const beast::error_code& error) {
  std::unique_lock lock(mutex_);
  auto step = fsm_.resume(Event::read_done(bytes, error, Clock::now()));
  Others others = others_of(step, Party::Loop);
  lock.unlock();
  carry_out(std::move(others), true);
  return step.net;
}

Task<NetAction> HttpReply::Impl::park() {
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

void HttpReply::Impl::set_timer(HttpReplyFsm::TimePoint at) {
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

void HttpReply::Impl::stop_timer() { timer_.cancel(); }

HttpReply::Impl::Others HttpReply::Impl::others_of(HttpReplyFsm::Step& step, Party party) {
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

void HttpReply::Impl::carry_out(Others others, bool on_strand) {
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

// ---------------------------------------------------------------------------
// The loop of reads on one stream

namespace {

template <class Stream>
auto read_some(Stream& stream, std::span<char> into) {
  return net::async_initiate<decltype(kAwaitTuple)&, void(beast::error_code, std::size_t)>(
      [&stream, into](auto handler) {
        stream.async_read_some(net::buffer(into.data(), into.size()),
                               ContinuingHandler<decltype(handler)>(std::move(handler)));
      },
      kAwaitTuple);
}

template <class Stream>
class StreamReply final : public HttpReply::Impl {
 public:
  StreamReply(const HttpStrand& strand, const HttpLimits& limits, Stream stream)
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

}  // namespace

std::shared_ptr<HttpReply::Impl> make_reply_driver(const HttpStrand& strand,
                                                   const HttpLimits& limits,
                                                   beast::tcp_stream stream) {
  return std::make_shared<StreamReply<beast::tcp_stream>>(strand, limits, std::move(stream));
}

std::shared_ptr<HttpReply::Impl> make_reply_driver(const HttpStrand& strand,
                                                   const HttpLimits& limits, TlsStream stream) {
  return std::make_shared<StreamReply<TlsStream>>(strand, limits, std::move(stream));
}

}  // namespace torvek
