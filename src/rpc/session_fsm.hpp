// Internal to the connection code: the rules of one Connection's requests as
// a state machine that does no I/O and reads no clock. Its driver (the
// session, rpc/session.hpp, on the connection's strand) feeds it events and
// does what each returned action says: write this request's frame, set the
// one timer for this instant, resume these requests with their outcomes,
// close the stream (the WebSocket layer's own close), stop the stream's
// operations, answer the callers of close(), tell that the connection has
// ended.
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
//            close or a stop.
//   peer     Open, or Ended: the server's Close frame arrived, the WebSocket
//            layer failed the connection, or the reader has ended (end of
//            stream, a read error, the keep-alive gave up).
//   close    None; Waiting: a close waits for the write in flight;
//            Closing: the stream is being closed; Done.
//   reader   Running, or Stopped (by a close or a stop; the timer then
//            counts for nothing).
//
//   The connection has ended once the sink is Empty, the peer Ended, or a
//   close has begun; the action of the step that got it there says so,
//   once. A request that arrives then is never written: it ends as not sent.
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
//                one. failed: the sink is Empty; the request ends with the
//                failure, every queued one as not sent. Then a close that
//                waited goes on.
//   Reply        the request under the id ends with the reply (or keeps it,
//                while its frame is written); an id nobody waits for: nothing
//   Closing      the server closes, or the reader has ended: the peer has
//                Ended; a close that waits for a write is done at once (as
//                CloseDone); else every sent request ends as closed, the one
//                being written once its write ends, the queued ones as not
//                sent
//   TimerFired   every sent request whose deadline has passed ends as timed
//                out; the timer is set for the next deadline
//   Close        the peer has Ended or the sink is Empty: as CloseDone at
//                once, nothing is written; else the queued requests end as
//                not sent, and once the write in flight has ended the
//                stream is closed, then as CloseDone
//   CloseDone    the reader and the timer stop, every request in the map
//                ends (as Closing), the sink is Empty; the callers of close()
//                are answered
//   Stop         (the last holder let go) the sink is Empty without a Close
//                frame, the reader and the timer stop, every request in the
//                map ends (as Closing)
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
    enum class Kind { Admit, Written, Reply, Closing, TimerFired, Close, CloseDone, Stop };
    Kind kind = Kind::Admit;
    TimePoint now{};                     // Written, TimerFired
    PendingRequest* request = nullptr;   // Admit
    std::optional<std::string> failure;  // Written: the WebSocket layer's text
    std::uint64_t id = 0;                // Reply
    nlohmann::json reply;                // Reply: the whole reply object

    static Event admit(PendingRequest& request) {
      Event event = of(Kind::Admit);
      event.request = &request;
      return event;
    }
    static Event written(TimePoint now, std::optional<std::string> failure = std::nullopt) {
      Event event = of(Kind::Written);
      event.now = now;
      event.failure = std::move(failure);
      return event;
    }
    static Event reply_for(std::uint64_t id, nlohmann::json reply) {
      Event event = of(Kind::Reply);
      event.id = id;
      event.reply = std::move(reply);
      return event;
    }
    static Event closing() { return of(Kind::Closing); }
    static Event timer_fired(TimePoint now) {
      Event event = of(Kind::TimerFired);
      event.now = now;
      return event;
    }
    static Event close() { return of(Kind::Close); }
    static Event close_done() { return of(Kind::CloseDone); }
    static Event stop() { return of(Kind::Stop); }

   private:
    static Event of(Kind kind) {
      Event event;
      event.kind = kind;
      return event;
    }
  };

  // What the driver does, in this order: tell that the connection has
  // ended, resume the finished requests, start the write, set the timer,
  // close the stream, stop the stream's operations and the timer, answer the
  // callers of close().
  struct Action {
    bool ended = false;  // the connection has ended in this step
    FinishedList finished;
    PendingRequest* write = nullptr;  // start writing its frame (then feed Written)
    std::optional<TimePoint> timer;   // set the one timer to go off then (then TimerFired)
    bool close_stream = false;        // then feed CloseDone
    bool stop_io = false;
    bool close_done = false;

    Action() = default;
    Action(Action&&) = default;
    Action& operator=(Action&&) = default;
  };

  SessionFsm() = default;
  SessionFsm(const SessionFsm&) = delete;
  SessionFsm& operator=(const SessionFsm&) = delete;
  ~SessionFsm();

  Action resume(Event event);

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

 private:
  void on_admit(PendingRequest& request, Action& action);
  void on_written(TimePoint now, std::optional<std::string> failure, Action& action);
  void on_reply(std::uint64_t id, nlohmann::json reply, Action& action);
  void on_closing(Action& action);
  void on_timer(TimePoint now, Action& action);
  void on_close(Action& action);
  void on_close_done(Action& action);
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
  std::optional<TimePoint> timer_at_;  // when the timer goes off, while it is set
};

}  // namespace torvek::rpc
