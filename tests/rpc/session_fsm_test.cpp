// The connection's request rules without sockets or a clock: every
// transition of the session's machine, the races between a reply, its own
// send, a close and the deadline among them, on times the test chooses.
#include "rpc/session_fsm.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace torvek::rpc {
namespace {

using namespace std::chrono_literals;
using Event = SessionFsm::Event;
using Action = SessionFsm::Action;
using End = RequestOutcome::End;

const SteadyClock::time_point kT0{std::chrono::hours(1)};

struct Ended {
  std::uint64_t id;
  End end;
  nlohmann::json reply;
  std::string error;
  bool operator==(const Ended&) const = default;
};

class TestRequest final : public PendingRequest {
 public:
  TestRequest(std::uint64_t id, std::uint64_t secs, std::vector<Ended>& ended)
      : PendingRequest(id, "frame " + std::to_string(id), secs), ended_(ended) {}
  ~TestRequest() = default;
  void finish(RequestOutcome outcome) override {
    ended_.push_back({id, outcome.end, std::move(outcome.reply), std::move(outcome.send_error)});
  }
  void discard() override {}

 private:
  std::vector<Ended>& ended_;
};

// The machine and its requests, which outlive it; each step's finished
// requests are resumed as the session does, in order.
struct Machine {
  std::vector<Ended> ended;
  std::deque<std::unique_ptr<TestRequest>> requests;
  SessionFsm fsm;

  TestRequest& make(std::uint64_t id, std::uint64_t secs = 5) {
    requests.push_back(std::make_unique<TestRequest>(id, secs, ended));
    return *requests.back();
  }
  Action feed(Event event) {
    ended.clear();
    Action action = fsm.resume(std::move(event));
    for (auto it = action.finished.begin(); it != action.finished.end();) {
      PendingRequest& request = *it;
      it = action.finished.erase(it);
      request.finish(std::move(request.outcome));
    }
    return action;
  }
  Action admit(std::uint64_t id, std::uint64_t secs = 5) {
    return feed(Event::admit(make(id, secs)));
  }
};

Ended reply_of(std::uint64_t id) { return {id, End::Reply, {{"id", id}, {"result", "pong"}}, {}}; }
Event reply_event(std::uint64_t id) { return Event::reply_for(id, reply_of(id).reply); }
Ended closed(std::uint64_t id) { return {id, End::Closed, {}, {}}; }
Ended not_sent(std::uint64_t id) { return {id, End::NotSent, {}, {}}; }

TEST(SessionFsm, ARequestIsWrittenThenAnsweredBeforeItsDeadline) {
  Machine m;
  Action admitted = m.admit(1, 30);
  ASSERT_NE(admitted.write, nullptr);
  EXPECT_EQ(admitted.write->frame, "frame 1");
  EXPECT_FALSE(admitted.timer);
  // The deadline runs from the end of the write, not from the arrival.
  Action written = m.feed(Event::written(kT0));
  EXPECT_EQ(written.timer, kT0 + 30s);
  EXPECT_EQ(m.fsm.waiting_requests(), 1u);
  m.feed(reply_event(1));
  EXPECT_EQ(m.ended, std::vector{reply_of(1)});
  EXPECT_EQ(m.fsm.waiting_requests(), 0u);
  // The timer that still goes off finds nothing due, and is not set again.
  Action fired = m.feed(Event::timer_fired(kT0 + 30s));
  EXPECT_TRUE(m.ended.empty());
  EXPECT_FALSE(fired.timer);
  // A reply for an id nobody waits for (any more) changes nothing.
  m.feed(reply_event(1));
  m.feed(reply_event(99));
  EXPECT_TRUE(m.ended.empty());
}

TEST(SessionFsm, FramesLeaveOneAtATimeInTheOrderTheyArrived) {
  Machine m;
  EXPECT_NE(m.admit(1).write, nullptr);
  EXPECT_EQ(m.admit(2).write, nullptr);  // behind the write in flight
  EXPECT_EQ(m.admit(3).write, nullptr);
  EXPECT_TRUE(m.fsm.writing());
  for (std::uint64_t next : {2u, 3u}) {
    Action written = m.feed(Event::written(kT0));
    ASSERT_NE(written.write, nullptr);
    EXPECT_EQ(written.write->id, next);
  }
  EXPECT_EQ(m.feed(Event::written(kT0)).write, nullptr);
  EXPECT_FALSE(m.fsm.writing());
  EXPECT_EQ(m.fsm.waiting_requests(), 3u);
  // A write end that no write stands behind is no event.
  EXPECT_EQ(m.feed(Event::written(kT0, "late")).write, nullptr);
  EXPECT_EQ(m.fsm.sink(), SessionFsm::Sink::Open);
}

TEST(SessionFsm, AReplyThatRacesItsOwnSendIsHandedOverWhenTheWriteEnds) {
  Machine m;
  m.admit(1);
  m.feed(reply_event(1));  // read before the write's completion ran
  EXPECT_TRUE(m.ended.empty());
  Action written = m.feed(Event::written(kT0));
  EXPECT_EQ(m.ended, std::vector{reply_of(1)});
  EXPECT_FALSE(written.timer);  // it never waited, so nothing is timed
}

TEST(SessionFsm, DeadlinesEachRequestByItsOwnSecondsAndSkipsFramesStillQueued) {
  Machine m;
  m.admit(1, 30);
  m.admit(2, 5);
  m.admit(3, 5);
  EXPECT_EQ(m.feed(Event::written(kT0)).timer, kT0 + 30s);
  // An earlier deadline moves the timer forward.
  EXPECT_EQ(m.feed(Event::written(kT0 + 1s)).timer, kT0 + 6s);
  // A timer that goes off early (a wait set before) finds nothing due and
  // is set for the earliest deadline.
  Action early = m.feed(Event::timer_fired(kT0 + 2s));
  EXPECT_TRUE(m.ended.empty());
  EXPECT_EQ(early.timer, kT0 + 6s);
  // Request 3's frame is still being written when 2's deadline passes: only 2
  // times out; 3's deadline has not begun.
  Action fired = m.feed(Event::timer_fired(kT0 + 6s));
  EXPECT_EQ(m.ended, (std::vector<Ended>{{2, End::TimedOut, {}, {}}}));
  EXPECT_EQ(fired.timer, kT0 + 30s);
  EXPECT_EQ(m.feed(Event::written(kT0 + 7s)).timer, kT0 + 12s);
  // A reply after its request timed out is dropped.
  m.feed(reply_event(2));
  EXPECT_TRUE(m.ended.empty());
  // Two deadlines that passed together end together.
  m.feed(Event::timer_fired(kT0 + 31s));
  EXPECT_EQ(m.ended, (std::vector<Ended>{{3, End::TimedOut, {}, {}}, {1, End::TimedOut, {}, {}}}));
}

TEST(SessionFsm, AFailedWriteEmptiesTheSinkForGood) {
  Machine m;
  m.admit(1);
  m.admit(2);
  m.admit(3);
  m.feed(Event::written(kT0, "Broken pipe"));
  EXPECT_EQ(m.ended, (std::vector<Ended>{
                         {1, End::SendFailed, {}, "Broken pipe"}, not_sent(2), not_sent(3)}));
  EXPECT_EQ(m.fsm.sink(), SessionFsm::Sink::Empty);
  EXPECT_EQ(m.fsm.waiting_requests(), 0u);
  EXPECT_EQ(m.admit(4).write, nullptr);
  EXPECT_EQ(m.ended, std::vector{not_sent(4)});
  // The reader is left alone: a close afterwards sends no Close frame.
  Action close = m.feed(Event::close());
  EXPECT_FALSE(close.close_stream);
  EXPECT_TRUE(close.stop_io);
  EXPECT_TRUE(close.answer_close);
}

TEST(SessionFsm, ASecondRequestUnderTheSameIdEndsTheFirst) {
  Machine m;
  m.admit(7);
  m.feed(Event::written(kT0));
  m.admit(7);
  EXPECT_EQ(m.ended, std::vector{closed(7)});
  m.feed(Event::written(kT0));
  m.feed(reply_event(7));
  EXPECT_EQ(m.ended, std::vector{reply_of(7)});
}

TEST(SessionFsm, TheServerClosingFailsTheSentAtOnceAndTheWrittenOnceTheirWriteEnds) {
  Machine m;
  m.admit(1);
  m.feed(Event::written(kT0));  // 1 sent
  m.admit(2);                   // 2 being written
  m.admit(3);                   // 3 queued
  m.feed(Event::closing());
  // The queued frame never goes out.
  EXPECT_EQ(m.ended, (std::vector<Ended>{closed(1), not_sent(3)}));
  EXPECT_EQ(m.fsm.waiting_requests(), 0u);
  // The frame being written still goes out whole; its request ends as closed.
  Action written = m.feed(Event::written(kT0));
  EXPECT_EQ(m.ended, std::vector{closed(2)});
  EXPECT_EQ(written.write, nullptr);
  // A reply that would have matched is dropped.
  m.feed(reply_event(1));
  EXPECT_TRUE(m.ended.empty());
}

TEST(SessionFsm, ACloseWaitsForTheWriteInFlightThenClosesTheStream) {
  Machine m;
  m.admit(1);
  m.feed(Event::written(kT0));  // 1 sent, waits
  m.admit(2);                   // being written
  m.admit(3);                   // queued: it never goes out
  Action close = m.feed(Event::close());
  // The caller goes on at once, and so do the sent requests; the Close frame
  // waits for the write in flight.
  EXPECT_TRUE(close.answer_close);
  EXPECT_FALSE(close.close_stream);
  EXPECT_EQ(m.fsm.close_state(), SessionFsm::CloseState::Waiting);
  EXPECT_EQ(m.ended, (std::vector<Ended>{closed(1), not_sent(3)}));
  // A request behind the close finds the sink about to be empty.
  m.admit(4);
  EXPECT_EQ(m.ended, std::vector{not_sent(4)});
  // A second close is answered at once too.
  EXPECT_TRUE(m.feed(Event::close()).answer_close);
  // 2 goes out whole and ends; then the Close frame is handed on.
  Action last = m.feed(Event::written(kT0));
  EXPECT_EQ(last.write, nullptr);
  EXPECT_TRUE(last.close_stream);
  EXPECT_EQ(m.fsm.sink(), SessionFsm::Sink::Empty);
  EXPECT_EQ(m.ended, std::vector{closed(2)});
  // The closing handshake's end stops the reader and the timer.
  Action done = m.feed(Event::close_done());
  EXPECT_TRUE(done.stop_io);
  EXPECT_TRUE(m.fsm.reader_stopped());
  EXPECT_TRUE(m.ended.empty());
  // The timer counts for nothing now; a later close is answered at once.
  m.feed(Event::timer_fired(kT0 + 1h));
  EXPECT_TRUE(m.ended.empty());
  Action again = m.feed(Event::close());
  EXPECT_FALSE(again.close_stream);
  EXPECT_TRUE(again.answer_close);
  EXPECT_EQ(m.admit(5).write, nullptr);
  EXPECT_EQ(m.ended, std::vector{not_sent(5)});
}

TEST(SessionFsm, ACloseMeetsAWriteThatFails) {
  Machine m;
  m.admit(1);
  m.feed(Event::close());
  Action failed = m.feed(Event::written(kT0, "Connection reset by peer"));
  // The close had ended it already: its end is the connection's.
  EXPECT_EQ(m.ended, std::vector{closed(1)});
  // With the sink empty there is no Close frame to send.
  EXPECT_FALSE(failed.close_stream);
  EXPECT_TRUE(failed.answer_close);
}

TEST(SessionFsm, TheReleaseOfTheLastHolderStopsWithoutACloseFrame) {
  Machine m;
  m.admit(1);
  m.feed(Event::written(kT0));
  m.admit(2);  // being written
  Action stop = m.feed(Event::stop());
  EXPECT_TRUE(stop.stop_io);
  EXPECT_FALSE(stop.close_stream);
  EXPECT_FALSE(stop.answer_close);
  // Nothing had ended: the socket's close, when it comes, is orderly.
  EXPECT_FALSE(stop.reset_stream);
  EXPECT_TRUE(m.fsm.reader_stopped());
  EXPECT_EQ(m.ended, std::vector{closed(1)});
  // The stopped write comes back failed.
  m.feed(Event::written(kT0, "Operation canceled"));
  EXPECT_EQ(m.ended, (std::vector<Ended>{{2, End::SendFailed, {}, "Operation canceled"}}));
  EXPECT_EQ(m.admit(3).write, nullptr);
  EXPECT_EQ(m.ended, std::vector{not_sent(3)});
}

}  // namespace
}  // namespace torvek::rpc
