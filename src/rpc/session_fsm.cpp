#include "rpc/session_fsm.hpp"

namespace torvek::rpc {

namespace {

using End = RequestOutcome::End;
using Stage = PendingRequest::Stage;

RequestOutcome closed() { return {End::Closed, {}, {}}; }
RequestOutcome not_sent() { return {End::NotSent, {}, {}}; }

}  // namespace

// Requests still held when the machine goes (none, while every request holds
// its connection) are let go of without an outcome.
SessionFsm::~SessionFsm() { queue_.clear(); }

SessionFsm::Action SessionFsm::resume(Event event) {
  Action action;
  const bool had_ended = ended();
  switch (event.kind) {
    case Event::Kind::Admit: on_admit(*event.request, action); break;
    case Event::Kind::Written:
      on_written(event.now, std::move(event.failure), event.sent, action);
      break;
    case Event::Kind::Reply: on_reply(event.id, std::move(event.reply), action); break;
    case Event::Kind::Closing: on_closing(event.clean, action); break;
    case Event::Kind::ReadEnded: on_read_ended(action); break;
    case Event::Kind::TimerFired: on_timer(event.now, action); break;
    case Event::Kind::Close: on_close(action); break;
    case Event::Kind::CloseDone: on_close_done(action); break;
    case Event::Kind::Abort: on_abort(action); break;
    case Event::Kind::Stop: on_stop(action); break;
  }
  action.ended = !had_ended && ended();
  return action;
}

FinishedList SessionFsm::abandon() {
  FinishedList abandoned;
  while (!queue_.empty()) {
    PendingRequest& request = queue_.front();
    queue_.pop_front();
    pending_.remove(request);
    abandoned.push_back(request);
  }
  while (PendingRequest* request = pending_.take_any()) abandoned.push_back(*request);
  sink_ = Sink::Empty;
  reader_stopped_ = true;
  timer_at_.reset();
  close_ = CloseState::Done;
  return abandoned;
}

// --- requests and the sink

void SessionFsm::on_admit(PendingRequest& request, Action& action) {
  if (ended()) {
    // Nothing would read its reply, or the sink is empty or about to be
    // behind a close: it is not written at all.
    finish(request, not_sent(), action);
    return;
  }
  if (PendingRequest* replaced = pending_.put(request)) finish(*replaced, closed(), action);
  queue_.push_back(request);
  if (!writing()) write_front(action);
}

void SessionFsm::write_front(Action& action) {
  PendingRequest& request = queue_.front();
  request.stage = Stage::Writing;
  action.write = &request;
}

void SessionFsm::on_written(TimePoint now, std::optional<std::string> failure, bool any_sent,
                            Action& action) {
  if (!writing()) return;  // no write was under way
  PendingRequest& request = queue_.front();
  queue_.pop_front();
  if (failure) {
    // The sink is empty for good, and what the system still holds of the
    // frame is dropped; the requests behind this one were never written.
    sink_ = Sink::Empty;
    action.reset_stream = true;
    pending_.remove(request);
    if (!any_sent) {
      finish(request, not_sent(), action);
    } else if (request.orphaned && close_ != CloseState::None) {
      // A close of ours had ended it already: that is its end, whatever
      // became of the write.
      finish(request, closed(), action);
    } else {
      finish(request, {End::SendFailed, {}, std::move(*failure)}, action);
    }
    while (!queue_.empty()) {
      PendingRequest& behind = queue_.front();
      queue_.pop_front();
      pending_.remove(behind);
      finish(behind, not_sent(), action);
    }
  } else {
    sent(request, now, action);
    if (!queue_.empty()) write_front(action);
  }
  if (close_ == CloseState::Waiting && !writing()) start_stream_close(action);
}

void SessionFsm::sent(PendingRequest& request, TimePoint now, Action& action) {
  if (request.early_reply) {
    RequestOutcome outcome{End::Reply, std::move(*request.early_reply), {}};
    request.early_reply.reset();
    finish(request, std::move(outcome), action);
    return;
  }
  if (request.orphaned) {
    finish(request, closed(), action);
    return;
  }
  // The time-out runs from here: neither the wait for the sink nor the send
  // counts against it.
  request.stage = Stage::Waiting;
  request.deadline = now + std::chrono::seconds(request.secs);
  pending_.start_deadline(request);
  set_timer(action);
}

void SessionFsm::on_reply(std::uint64_t id, nlohmann::json reply, Action& action) {
  PendingRequest* request = pending_.take(id);
  if (!request) return;  // nobody waits for this id (any more)
  if (request->stage == Stage::Waiting) {
    finish(*request, {End::Reply, std::move(reply), {}}, action);
  } else {
    request->early_reply = std::move(reply);  // handed over when its write ends
  }
}

// Every request in the map ends: a sent one as closed at once, the one being
// written as closed once its write has ended, a queued one as not sent (its
// frame never goes out).
void SessionFsm::fail_waiting(Action& action) {
  while (PendingRequest* request = pending_.take_any()) {
    switch (request->stage) {
      case Stage::Waiting: finish(*request, closed(), action); break;
      case Stage::Writing: request->orphaned = true; break;
      case Stage::Queued:
        queue_.erase(queue_.iterator_to(*request));
        finish(*request, not_sent(), action);
        break;
    }
  }
}

void SessionFsm::on_closing(bool clean, Action& action) {
  peer_ended_ = true;
  if (clean) peer_clean_ = true;
  // A close that waits for a write stops waiting: nobody reads its frame.
  if (close_ == CloseState::Waiting) {
    on_close_done(action);
    return;
  }
  fail_waiting(action);
}

void SessionFsm::on_read_ended(Action& action) {
  // Unless a clean closing handshake (ours, once its Close frame went to the
  // WebSocket layer, or the server's) ended it, the connection has failed
  // under its requests: reset, so that nothing of theirs goes out later.
  const bool ours = close_ == CloseState::Closing || close_ == CloseState::Done;
  if (!ours && !peer_clean_) action.reset_stream = true;
  on_closing(false, action);
}

// --- the deadline timer

// The timer goes off at the earliest deadline; a timer set later than that
// is set again, one set earlier serves (when it goes off, it is set anew).
void SessionFsm::set_timer(Action& action) {
  const auto earliest = pending_.earliest_deadline();
  if (!earliest || (timer_at_ && *timer_at_ <= *earliest)) return;
  timer_at_ = *earliest;
  action.timer = *earliest;
}

void SessionFsm::on_timer(TimePoint now, Action& action) {
  if (reader_stopped_) return;
  timer_at_.reset();
  while (PendingRequest* expired = pending_.take_expired(now)) {
    finish(*expired, {End::TimedOut, {}, {}}, action);
  }
  // Requests that ended before their deadline left no wait of their own; the
  // timer moves on to the earliest one still waiting.
  set_timer(action);
}

// --- the close and the stop

void SessionFsm::on_close(Action& action) {
  // The caller never waits: not for a write that the server may never take,
  // nor for the server's answer.
  action.answer_close = true;
  // Under way: its Close frame waits for the write in flight, or has been
  // handed on; the rest goes on by itself.
  if (close_ == CloseState::Waiting || close_ == CloseState::Closing) return;
  if (close_ == CloseState::Done || peer_ended_ || sink_ == Sink::Empty) {
    // Closed already, or nobody takes a Close frame any more: the stream's
    // operations stop at once, a write in flight among them.
    on_close_done(action);
    return;
  }
  close_ = CloseState::Waiting;
  // No reply will be read any more: the sent requests end now, the one being
  // written once its write has ended (its frame is never cut), and a frame
  // still in line never goes out.
  fail_waiting(action);
  if (!writing()) start_stream_close(action);
}

void SessionFsm::start_stream_close(Action& action) {
  if (sink_ == Sink::Empty || peer_ended_) {
    on_close_done(action);
    return;
  }
  sink_ = Sink::Empty;
  close_ = CloseState::Closing;
  action.close_stream = true;
  // The Close frame is handed on: no reply will be read any more, and the
  // callers need not wait for the server's answer.
  fail_waiting(action);
  action.answer_close = true;
}

void SessionFsm::on_close_done(Action& action) {
  reader_stopped_ = true;
  sink_ = Sink::Empty;
  timer_at_.reset();
  action.stop_io = true;
  fail_waiting(action);
  close_ = CloseState::Done;
  action.answer_close = true;
}

void SessionFsm::on_abort(Action& action) {
  // Done already, or a clean close is under way: the failure that it told
  // the waiting requests (or a late one) does not cut it short; its own
  // limit still does.
  if (closing_cleanly()) return;
  action.reset_stream = true;
  on_close_done(action);
}

void SessionFsm::on_stop(Action& action) {
  // A clean close under way (ours, its Close frame perhaps still behind the
  // write in flight, or the server's) ends by itself, within its limit.
  if (closing_cleanly()) return;
  reader_stopped_ = true;
  sink_ = Sink::Empty;  // dropped without a Close frame
  timer_at_.reset();
  action.stop_io = true;
  fail_waiting(action);
}

void SessionFsm::finish(PendingRequest& request, RequestOutcome outcome, Action& action) {
  request.outcome = std::move(outcome);
  action.finished.push_back(request);
}

}  // namespace torvek::rpc
