// The driver of one HTTP reply: the reply's machine (`HttpReplyFsm`) and the
// three parties that feed it events, the loop of reads on the connection's
// strand, the timer of the head's and the body's limits, and the caller
// with its waiter. What a step asks of the other parties is done for them:
// a parked loop is woken with its next action, a read under way is
// cancelled, a waiting caller is answered.
//
// Used by the HTTP client (net/http_client.cpp) once the request is written;
// like the client, it keeps Beast to itself.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/continuing_executor.hpp"
#include "core/runtime.hpp"
#include "core/waiter.hpp"
#include "net/http_client.hpp"
#include "net/http_limits.hpp"
#include "net/http_reply_fsm.hpp"
#include "net/tls_client.hpp"

namespace torvek {

// A Beast stream is not thread-safe: every operation of one connection (its
// reads, its timer, the machine) runs on that connection's strand. Its
// executor keeps each step on the thread that ran the one before.
using HttpStrand = ContinuingStrand;

// The machine of one reply and the parties that feed it events: the loop
// (its reads, on the strand), the timer (on the strand) and the caller (its
// takes and its release, on its own thread, so that it never waits for a
// read in progress). Each feeds its event under `mutex_`, which guards the
// machine and the parked parties and is never held across I/O or a
// resumption; what the step asks of the other parties is done after it is
// released. The stream and the timer are touched on the strand only.
class HttpReply::Impl : public std::enable_shared_from_this<HttpReply::Impl> {
 public:
  using CallerAction = HttpReplyFsm::CallerAction;
  using Event = HttpReplyFsm::Event;
  using NetAction = HttpReplyFsm::NetAction;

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

  Impl(const HttpStrand& strand, const HttpLimits& limits);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  virtual ~Impl();

  // Written before the caller had Head, and never again.
  const HttpReplyFsm::Head& head() const { return fsm_.head(); }
  std::size_t least_piece_bytes() const { return least_piece_bytes_; }

  // Feeds a caller's event (Start on the strand, Take on the caller's
  // thread) and waits for the answer.
  Task<CallerAction> call(Event event);

  // The caller let go: the reading stops, the connection closes.
  void stop();

 protected:
  // Starts the loop with the first read (on the strand).
  virtual void start_loop(NetAction first) = 0;
  // Aborts the read under way (on the strand).
  virtual void cancel_read() = 0;

  // Feeds the result of the loop's read; the loop's next action.
  NetAction read_done(std::size_t bytes, const boost::beast::error_code& error);

  // After a Park: waits until an event of the caller wakes the loop with its
  // next action (or takes the one that came first).
  Task<NetAction> park();

  // Sets the timer (on the strand); its end feeds the machine.
  void set_timer(HttpReplyFsm::TimePoint at);
  void stop_timer();

  HttpStrand strand_;

 private:
  enum class Party { Start, Loop, Caller, Timer };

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
  Others others_of(HttpReplyFsm::Step& step, Party party);
  // Without the mutex.
  void carry_out(Others others, bool on_strand);

  const std::size_t least_piece_bytes_;
  net::steady_timer timer_;
  std::mutex mutex_;
  HttpReplyFsm fsm_;
  std::unique_ptr<detail::Waiter<NetAction>> parked_loop_;  // after a Park, while it waits
  std::optional<NetAction> early_wake_;           // woken after its Park step, before its wait
  std::unique_ptr<CallerWaiter> waiting_caller_;  // after a Wait
};

// The driver of the reply to the request just written on `stream`, which it
// takes over; it starts reading at the caller's Start event.
std::shared_ptr<HttpReply::Impl> make_reply_driver(const HttpStrand& strand,
                                                   const HttpLimits& limits,
                                                   boost::beast::tcp_stream stream);
std::shared_ptr<HttpReply::Impl> make_reply_driver(const HttpStrand& strand,
                                                   const HttpLimits& limits, TlsStream stream);

}  // namespace torvek
