// Internal to the connection code: the rules of one Connection's requests as
// a state machine that does no I/O and reads no clock. Its driver (the
// session, rpc/session.hpp, on the connection's strand) feeds it events and
// does what each returned action says: reset the stream, write this
// request's frame, set the one timer for this instant, resume these
// requests with their outcomes, close the stream (the WebSocket layer's own
// close), stop the stream's operations, answer the callers of close(), tell
// that the connection has ended.
//
// The requests are the driver's entries (`PendingRequest`), kept here from
// the moment they reach the strand until they end: the pending map (by id,
// and the sent ones by deadline) and the sink's queue, whose front is the
// frame being written.
//
// States:
//
//   sink     Open: frames are written one at a time, in the order their
//            requests arrived. Empty: for good, after a failed write, a
//            close, an abort or a stop.
//   peer     Open, or Ended: the server's Close frame arrived (a clean end:
//            the WebSocket layer answers it and ends the stream orderly),
//            the WebSocket layer failed the connection, or the reader has
//            ended (end of stream, a read error, the keep-alive gave up).
//   close    None; Waiting: a close waits for the write in flight (its
//            callers have been answered); Closing: the stream is being
//            closed (its Close frame handed on); Done.
//   reader   Running, or Stopped (by a close, an abort or a stop; the timer
//            then counts for nothing).
//
//   The connection has ended once the sink is Empty, the peer Ended, or a
//   close has begun; the action of the step that got it there says so,
//   once. A request that arrives then is never written: it ends as not sent.
//
//   A connection that ends other than by a clean close (its reader ended
//   without a closing handshake, a write failed, an abort) is reset: what
//   the system still holds unsent is dropped, so that nothing of a request
//   that has failed reaches the server later. A clean close (close(), or
//   the server's own Close frame, whose closing handshake the WebSocket
//   layer runs) stays orderly to its end: the failure it reports to the
//   waiting requests, and an abort that follows it, do not reset it (its
//   close limit still does). The release of the last holder lets the
//   socket end orderly too.
//
//   A request is Queued (waiting for the sink), Writing (its frame is being
//   written) or Waiting (sent: its deadline runs). A reply that comes while
//   its frame is still being written is kept and handed over when the write
//   ends; a request whose connection ends while its frame is being written
//   is orphaned and ends as closed once the write ends, so that its frame
//   is never cut. A request still queued when the connection ends is taken
//   out of the queue and ends as not sent.
//
// Events and what they do:
//
//   Admit        the connection has ended, or a close is under way: the
//                request ends as not sent; else it goes into the map (ending
//                one under the same id as closed) and into the queue; write
//                it when nothing is being written
//   Written      ok: the request is sent (its early reply handed over, or it
//                ends as orphaned, or its deadline starts); write the next
//                one. failed: the sink is Empty and the stream is reset; the
//                request ends with the failure (as closed when a close of
//                ours orphaned it), or as not sent when no byte of the write
//                went out, every queued one as not sent. Then a close that
//                waited goes on.
//   Reply        the request under the id ends with the reply (or keeps it,
//                while its frame is written); an id nobody waits for: nothing
//   Closing      the server closes (clean: its Close frame), or the
//                WebSocket layer fails the connection: the peer has Ended; a
//                close that waits for a write is done at once (as
//                CloseDone); else every sent request ends as closed, the one
//                being written once its write ends, the queued ones as not
//                sent
//   ReadEnded    the reader has ended: as Closing, and unless a clean
//                closing handshake (ours once its Close frame is handed on,
//                or the server's) ended it, the stream is reset
//   TimerFired   every sent request whose deadline has passed ends as timed
//                out; the timer is set for the next deadline
//   Close        the caller is answered at once. Being closed or closed,
//                nothing more happens; the peer Ended or the sink Empty: the
//                close is done (as CloseDone), nothing is written; else
//                every request in the map ends (as Closing: the one being
//                written once its write ends), and once the write in flight
//                has ended the stream is closed: its Close frame is handed
//                on, and the closing handshake goes on by itself (then
//                CloseDone)
//   CloseDone    the reader and the timer stop, every request in the map
//                ends (as Closing), the sink is Empty; the callers of close()
//                are answered
//   Abort        (after a failure) as CloseDone, and the stream is reset;
//                nothing while a clean close is under way, which ends by
//                itself within its limit
//   Stop         (the last holder let go) the sink is Empty without a Close
//                frame, the reader and the timer stop, every request in the
//                map ends (as Closing). A clean close under way goes on by
//                itself.
//
// `abandon` (the runtime's end, when nothing runs any more) takes every
// request out without an outcome, for the driver to let go of.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/intrusive/list.hpp>
#include <nlohmann/json.hpp>

#include "rpc/pending_map.hpp"

namespace torvek::rpc {

// Requests that ended in one step, each with its outcome set, to be resumed
// by the driver in this order.
using FinishedList =
    intrusive::list<PendingRequest,
                    intrusive::member_hook<PendingRequest, intrusive::list_member_hook<>,
                                           &PendingRequest::queue_hook>>;

class SessionFsm {
 public:
  using TimePoint = SteadyClock::time_point;

  enum class Sink { Open, Empty };
  enum class CloseState { None, Waiting, Closing, Done };

  struct Event {
    enum class Kind {
      Admit,
      Written,
      Reply,
      Closing,
      ReadEnded,
      TimerFired,
      Close,
      CloseDone,
      Abort,
      Stop
    };
    Kind kind = Kind::Admit;
    TimePoint now{};                     // Written, TimerFired
    PendingRequest* request = nullptr;   // Admit
    std::optional<std::string> failure;  // Written: the WebSocket layer's text
    bool sent = true;                    // Written, failed: some of it went out
    bool clean = false;                  // Closing: the server's Close frame
    std::uint64_t id = 0;                // Reply
    nlohmann::json reply;                // Reply: the whole reply object

    static Event admit(PendingRequest& request) {
      Event event = of(Kind::Admit);
      event.request = &request;
      return event;
    }
    static Event written(TimePoint now, std::optional<std::string> failure = std::nullopt,
                         bool sent = true) {
      Event event = of(Kind::Written);
      event.now = now;
      event.failure = std::move(failure);
      event.sent = sent;
      return event;
    }
    static Event reply_for(std::uint64_t id, nlohmann::json reply) {
      Event event = of(Kind::Reply);
      event.id = id;
      event.reply = std::move(reply);
      return event;
    }
    static Event closing(bool clean = false) {
      Event event = of(Kind::Closing);
      event.clean = clean;
      return event;
    }
    static Event read_ended() { return of(Kind::ReadEnded); }
    static Event timer_fired(TimePoint now) {
      Event event = of(Kind::TimerFired);
      event.now = now;
      return event;
    }
    static Event close() { return of(Kind::Close); }
    static Event close_done() { return of(Kind::CloseDone); }
    static Event abort() { return of(Kind::Abort); }
    static Event stop() { return of(Kind::Stop); }

   private:
    static Event of(Kind kind) {
      Event event;
      event.kind = kind;
      return event;
    }
  };

  // What the driver does, in this order: tell that the connection has
  // ended, reset the stream, resume the finished requests, start the write,
  // set the timer, close the stream, stop the stream's operations and the
  // timer, answer the callers of close().
  struct Action {
    bool ended = false;         // the connection has ended in this step
    bool reset_stream = false;  // before any finished request is resumed
    FinishedList finished;
    PendingRequest* write = nullptr;  // start writing its frame (then feed Written)
    std::optional<TimePoint> timer;   // set the one timer to go off then (then TimerFired)
    bool close_stream = false;        // then feed CloseDone
    bool stop_io = false;
    bool answer_close = false;

    Action() = default;
    Action(Action&&) = default;
    Action& operator=(Action&&) = default;
  };

  SessionFsm() = default;
  SessionFsm(const SessionFsm&) = delete;
  SessionFsm& operator=(const SessionFsm&) = delete;
  ~SessionFsm();

  Action resume(Event event);

  // Every request, taken out without an outcome (in no particular order);
  // the machine is done.
  FinishedList abandon();

  Sink sink() const noexcept { return sink_; }
  CloseState close_state() const noexcept { return close_; }
  bool reader_stopped() const noexcept { return reader_stopped_; }
  bool peer_ended() const noexcept { return peer_ended_; }
  // The sink is Empty, the peer has Ended, or a close has begun.
  bool ended() const noexcept {
    return sink_ == Sink::Empty || peer_ended_ || close_ != CloseState::None;
  }
  bool writing() const noexcept {
    return !queue_.empty() && queue_.front().stage == PendingRequest::Stage::Writing;
  }
  // Requests that reached the machine and have not ended (their entries).
  std::size_t waiting_requests() const noexcept { return pending_.size(); }
  // A clean close is under way or done: ours (answered; its Close frame
  // waits for the write in flight or has been handed on), or the closing
  // handshake that the server's Close frame began.
  bool closing_cleanly() const noexcept { return close_ != CloseState::None || peer_clean_; }

 private:
  void on_admit(PendingRequest& request, Action& action);
  void on_written(TimePoint now, std::optional<std::string> failure, bool any_sent, Action& action);
  void on_reply(std::uint64_t id, nlohmann::json reply, Action& action);
  void on_closing(bool clean, Action& action);
  void on_read_ended(Action& action);
  void on_timer(TimePoint now, Action& action);
  void on_close(Action& action);
  void on_close_done(Action& action);
  void on_abort(Action& action);
  void on_stop(Action& action);

  void write_front(Action& action);
  void sent(PendingRequest& request, TimePoint now, Action& action);
  void start_stream_close(Action& action);
  void fail_waiting(Action& action);
  void set_timer(Action& action);
  static void finish(PendingRequest& request, RequestOutcome outcome, Action& action);

  PendingMap pending_;
  SinkQueue queue_;  // front: the frame being written, when its stage is Writing
  Sink sink_ = Sink::Open;
  CloseState close_ = CloseState::None;
  bool reader_stopped_ = false;
  bool peer_ended_ = false;
  bool peer_clean_ = false;            // the peer ended with its Close frame
  std::optional<TimePoint> timer_at_;  // when the timer goes off, while it is set
};

}  // namespace torvek::rpc
