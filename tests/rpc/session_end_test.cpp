// When a connection's state machine counts it as ended, what it tells its
// driver then (the end, once; a reset of the stream for every end but a
// clean one), what becomes of the requests that were not written yet, and
// a close that meets a connection whose server has gone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rpc/session_fsm.hpp"

namespace torvek::rpc {
namespace {

using Event = SessionFsm::Event;
using Action = SessionFsm::Action;
using End = RequestOutcome::End;

const SteadyClock::time_point kStart{std::chrono::hours(1)};

class Entry final : public PendingRequest {
 public:
  Entry(std::uint64_t id, std::vector<std::pair<std::uint64_t, End>>& ended)
      : PendingRequest(id, "frame", 5), ended_(ended) {}
  ~Entry() = default;
  void finish(RequestOutcome outcome) override { ended_.emplace_back(id, outcome.end); }
  void discard() override {}

 private:
  std::vector<std::pair<std::uint64_t, End>>& ended_;
};

struct EndingMachine {
  std::vector<std::pair<std::uint64_t, End>> ended;
  std::vector<std::unique_ptr<Entry>> entries;
  SessionFsm fsm;
  int ends_told = 0;
  int writes = 0;
  int resets = 0;

  Action feed(Event event) {
    Action action = fsm.resume(std::move(event));
    ends_told += action.ended;
    writes += action.write != nullptr;
    resets += action.reset_stream;
    for (auto it = action.finished.begin(); it != action.finished.end();) {
      PendingRequest& request = *it;
      it = action.finished.erase(it);
      request.finish(std::move(request.outcome));
    }
    return action;
  }
  Action admit(std::uint64_t id) {
    entries.push_back(std::make_unique<Entry>(id, ended));
    return feed(Event::admit(*entries.back()));
  }
  End end_of(std::uint64_t id) const {
    for (const auto& [which, end] : ended)
      if (which == id) return end;
    ADD_FAILURE() << "request " << id << " has not ended";
    return End::Reply;
  }
};

// Every way a connection ends, with a request sent, one being written and
// one queued when it does. Every end but a clean one (a close, the server's
// Close frame, a release) resets the stream before a request hears of it.
TEST(SessionEnd, TheEndIsToldOnceAndNothingIsWrittenAfterIt) {
  struct Case {
    const char* what;
    Event end;
    End being_written;  // how the request whose frame was being written ends
    bool reset;
  };
  const Case cases[] = {
      {"the server's Close frame", Event::closing(/*clean=*/true), End::Closed, false},
      {"the WebSocket layer fails the connection", Event::closing(), End::Closed, false},
      {"the reader ends", Event::read_ended(), End::Closed, true},
      {"the write fails", Event::written(kStart, "Broken pipe"), End::SendFailed, true},
      {"the write fails before a byte went out",
       Event::written(kStart, "Transport endpoint is not connected", /*sent=*/false), End::NotSent,
       true},
      {"a close", Event::close(), End::Closed, false},
      {"an abort", Event::abort(), End::Closed, true},
      {"the last holder lets go", Event::stop(), End::Closed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EndingMachine m;
    m.admit(1);
    m.feed(Event::written(kStart));  // 1 sent
    m.admit(2);                      // 2 being written
    m.admit(3);                      // 3 queued
    EXPECT_FALSE(m.fsm.ended());
    EXPECT_EQ(m.ends_told, 0);
    const Action ended = m.feed(c.end);
    EXPECT_TRUE(m.fsm.ended());
    EXPECT_EQ(m.ends_told, 1);
    EXPECT_EQ(ended.reset_stream, c.reset);
    // The queued frame never goes out, nor one that comes later, whatever
    // happens next.
    const int writes = m.writes;
    m.feed(Event::written(kStart));
    m.feed(Event::close());
    m.feed(Event::close_done());
    m.feed(Event::closing());
    m.admit(4);
    EXPECT_EQ(m.writes, writes);
    EXPECT_EQ(m.ends_told, 1);
    EXPECT_LE(m.resets, 1);
    EXPECT_EQ(m.end_of(1), End::Closed);
    EXPECT_EQ(m.end_of(2), c.being_written);
    EXPECT_EQ(m.end_of(3), End::NotSent);
    EXPECT_EQ(m.end_of(4), End::NotSent);
  }
}

TEST(SessionEnd, ACloseAfterTheServerHasGoneWritesNothingAndEndsAtOnce) {
  // Nothing in flight.
  {
    EndingMachine m;
    m.admit(1);
    m.feed(Event::written(kStart));
    m.feed(Event::closing());
    Action close = m.feed(Event::close());
    EXPECT_FALSE(close.close_stream);
    EXPECT_TRUE(close.stop_io);
    EXPECT_TRUE(close.answer_close);
  }
  // A write in flight (to a server that stopped reading) is not waited for:
  // stopping the stream's operations ends it.
  {
    EndingMachine m;
    m.admit(1);
    m.feed(Event::closing());
    Action close = m.feed(Event::close());
    EXPECT_FALSE(close.close_stream);
    EXPECT_TRUE(close.answer_close);
    m.feed(Event::written(kStart, "Operation canceled"));
    EXPECT_EQ(m.end_of(1), End::Closed);
  }
  // The server goes while a close waits for a write: the close is done then.
  {
    EndingMachine m;
    m.admit(1);
    EXPECT_TRUE(m.feed(Event::close()).answer_close);  // never waits for the write
    Action gone = m.feed(Event::closing());
    EXPECT_FALSE(gone.close_stream);
    EXPECT_TRUE(gone.stop_io);
    EXPECT_FALSE(m.feed(Event::written(kStart)).close_stream);
    EXPECT_EQ(m.end_of(1), End::Closed);
  }
  // An open connection is closed through the stream, once. Its callers go
  // on once the Close frame is handed on, not after the server's answer; a
  // later close is answered at once too. The release of the last holder
  // meanwhile leaves the closing handshake to end by itself.
  {
    EndingMachine m;
    Action close = m.feed(Event::close());
    EXPECT_TRUE(close.close_stream);
    EXPECT_TRUE(close.answer_close);
    EXPECT_EQ(m.ends_told, 1);
    Action again = m.feed(Event::close());
    EXPECT_FALSE(again.close_stream);
    EXPECT_TRUE(again.answer_close);
    Action released = m.feed(Event::stop());
    EXPECT_FALSE(released.stop_io);
    EXPECT_FALSE(m.feed(Event::closing()).answer_close);  // the server's answer
    EXPECT_TRUE(m.feed(Event::close_done()).stop_io);
    EXPECT_EQ(m.resets, 0);
  }
}

// A clean close (ours, or the closing handshake that the server's Close
// frame begins) is never reset by what follows it: the failure it tells
// the waiting requests, the abort a pool runs after that failure, the
// release of the last holder, the end of the read that the handshake
// brings. A close of ours answers its caller at once, also behind a write
// in flight, whose request ends when its write does. Only a failure end
// resets.
TEST(SessionEnd, ACleanCloseIsNeverResetByWhatFollowsIt) {
  struct Case {
    const char* what;
    bool ours;        // else the server's Close frame
    bool write_busy;  // a request's frame still being written
  };
  const Case cases[] = {
      {"our close, a request sent", true, false},
      {"our close behind a write in flight", true, true},
      {"the server's Close frame, a request sent", false, false},
      {"the server's Close frame behind a write in flight", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EndingMachine m;
    m.admit(1);
    m.feed(Event::written(kStart));  // 1 sent
    if (c.write_busy) m.admit(2);    // 2 being written
    const Action began = m.feed(c.ours ? Event::close() : Event::closing(/*clean=*/true));
    if (c.ours) {
      EXPECT_TRUE(began.answer_close);
    }
    EXPECT_EQ(began.close_stream, c.ours && !c.write_busy);
    EXPECT_EQ(m.end_of(1), End::Closed);  // at once
    // The pool's abort after that failure, and the release of the last
    // holder, leave the handshake to end by itself.
    const Action aborted = m.feed(Event::abort());
    EXPECT_FALSE(aborted.stop_io);
    const Action released = m.feed(Event::stop());
    EXPECT_FALSE(released.stop_io);
    if (c.write_busy) {
      EXPECT_EQ(m.ended.size(), 1u) << "the frame being written is never cut";
      const Action written = m.feed(Event::written(kStart));
      EXPECT_EQ(m.end_of(2), End::Closed);
      EXPECT_EQ(written.close_stream, c.ours);  // the Close frame follows the write
    }
    m.feed(Event::read_ended());
    m.feed(Event::close_done());
    EXPECT_EQ(m.resets, 0);
  }
  // A failure end resets: the read ends without a closing handshake (also
  // after the WebSocket layer failed the connection), or an abort comes
  // first.
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "an abort" : "the read ends");
    EndingMachine m;
    m.admit(1);
    m.feed(Event::written(kStart));
    EXPECT_TRUE(m.feed(abort ? Event::abort() : Event::read_ended()).reset_stream);
  }
  {
    SCOPED_TRACE("the layer fails the connection, then the read ends");
    EndingMachine m;
    m.feed(Event::closing());
    EXPECT_TRUE(m.feed(Event::read_ended()).reset_stream);
  }
}

}  // namespace
}  // namespace torvek::rpc
