// The reading of one HTTP/1.1 reply as a state machine that does no I/O.
// Its driver (the HTTP client's loop on the connection's strand) feeds it
// events and does what each returned step says: read into a region, park,
// cancel the read under way, close the connection; hand the caller the head,
// a piece of the body, the end or a failure; set the timer.
//
// The head is parsed by Beast's parser. The body is framed by its declared
// length, by the connection's end, or in chunks (through the same parser),
// and read ahead into a ring: the caller takes its pieces in order while the
// next bytes are read into the free part, so reads overlap the caller's work.
// A Take may ask for pieces of some least size; a waiting caller is then
// answered once that many bytes lie ready, at the ring's end, or when no more
// are coming (the end, a failure, the time-out).
//
// States (the network side / the caller):
//
//   Head       a read for the head is under way / waits for the head
//   HeadReady  parked: nobody asked for the body yet / away
//   Reading    a read into the ring is under way / away (may hold a piece)
//   Starving   a read into the ring is under way / waits: the ring holds
//              fewer bytes than the caller's Take asked for (none, at least)
//   Full       parked: the ring is full; the idle clock stands still / away
//   Draining   reading is over (the end, a failure, the time-out); a read
//              that was cancelled may still return / takes what the ring
//              holds, then the end or the failure
//   Finished   as Draining / has had the end or the failure, or let go
//
// Events and where they lead:
//
//   Start      (first)         -> Head: read; the response limit starts
//   ReadDone   Head            -> Head (more), HeadReady, or Draining (no
//                                 body); Finished on a failure
//              Reading         -> Reading, Full, or Draining (end, failure)
//              Starving        -> Starving, Reading, Full, Draining, Finished
//              Draining/Finished: the cancelled read is back -> close
//   TimerFired Head            -> Finished: the caller's failure; cancel
//              Reading         -> Draining; cancel
//              Starving        -> Finished: the caller's failure; cancel
//              (before the limit: the timer is set again; elsewhere: nothing)
//   Take       HeadReady       -> the ring is made, the body starts: Reading,
//                                 Starving, Full, Draining or Finished
//              Reading         -> Reading (a piece) or Starving (wait)
//              Full            -> room: Reading (the loop reads again), or
//                                 Full, or Draining
//              Draining        -> Draining (a piece) or Finished (the end)
//              Finished        -> Finished (the end or the failure again)
//   Stop       Head/Reading/Starving -> Finished; cancel the read
//              HeadReady/Full  -> Finished; the parked loop closes
//              Draining/Finished -> Finished
//
// An event that a state does not list changes nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/error_code.hpp>

#include "net/http_limits.hpp"

namespace torvek {

class HttpReplyFsm {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  static constexpr std::uint64_t kWholeBody = std::numeric_limits<std::uint64_t>::max();

  enum class State { Head, HeadReady, Reading, Starving, Full, Draining, Finished };

  struct Event {
    enum class Kind {
      Start,       // the request is sent
      ReadDone,    // a read that a step asked for returned
      TimerFired,  // the timer that a step set went off
      Take,        // the caller wants the next piece (and is done with the last one)
      Stop,        // the caller let go of the reply
    };
    Kind kind = Kind::Start;
    TimePoint now{};
    std::size_t bytes = 0;            // ReadDone
    boost::system::error_code error;  // ReadDone
    std::uint64_t cap = kWholeBody;   // Take: when it starts the body, the most of it wanted
    std::size_t least = 1;            // Take: the fewest bytes of a piece worth handing on

    static Event start(TimePoint now) { return of(Kind::Start, now); }
    static Event read_done(std::size_t bytes, boost::system::error_code error, TimePoint now) {
      Event event = of(Kind::ReadDone, now);
      event.bytes = bytes;
      event.error = error;
      return event;
    }
    static Event timer_fired(TimePoint now) { return of(Kind::TimerFired, now); }
    static Event take(TimePoint now, std::uint64_t cap = kWholeBody, std::size_t least = 1) {
      Event event = of(Kind::Take, now);
      event.cap = cap;
      event.least = least;
      return event;
    }
    static Event stop() { return of(Kind::Stop, {}); }

   private:
    static Event of(Kind kind, TimePoint now) {
      Event event;
      event.kind = kind;
      event.now = now;
      return event;
    }
  };

  // What the network side does next. A loop whose own event this was gets
  // Read, Park or Close; an event of the caller or of the timer gives the
  // loop Read or Close only while it is parked, and Cancel only while its
  // read is under way.
  struct NetAction {
    enum class Kind {
      None,    // carry on as before
      Read,    // read some bytes into `into`
      Park,    // wait, without reading, until woken with another action
      Cancel,  // abort the read under way; it still returns to the loop
      Close,   // close the connection; the loop ends
    };
    Kind kind = Kind::None;
    std::span<char> into;
    // With Read, or with None after the timer went off: set the timer to go
    // off at this time, in place of a wait on it that may be pending (whose
    // end is then not an event).
    std::optional<TimePoint> timer;

    static NetAction of(Kind kind) {
      NetAction action;
      action.kind = kind;
      return action;
    }
    static NetAction read(std::span<char> into) {
      NetAction action = of(Kind::Read);
      action.into = into;
      return action;
    }
  };

  // What the caller gets. The caller's own event gives it Wait or an
  // answer; a later event of the loop or of the timer answers a caller that
  // waits.
  struct CallerAction {
    enum class Kind {
      None,     // nothing (the caller is not waiting)
      Wait,     // wait until answered
      Head,     // the head is in (`head()`)
      Piece,    // the next bytes of the body, valid until the next Take
      End,      // the body is over
      Failure,  // the reading failed with `text`, after every byte read before
    };
    Kind kind = Kind::None;
    std::span<const char> piece;
    std::string text;
  };

  struct Step {
    NetAction net;
    CallerAction caller;
  };

  struct Head {
    unsigned status = 0;
    std::optional<std::uint64_t> content_length;  // none for a chunked body
    std::vector<std::pair<std::string, std::string>> fields;
  };

  explicit HttpReplyFsm(HttpLimits limits);
  ~HttpReplyFsm();
  HttpReplyFsm(const HttpReplyFsm&) = delete;
  HttpReplyFsm& operator=(const HttpReplyFsm&) = delete;

  Step resume(const Event& event);

  State state() const noexcept { return state_; }
  // Valid once the caller had Head.
  const Head& head() const noexcept { return head_; }

 private:
  enum class Framing { None, Length, UntilClose, Chunked };
  enum class Ending { None, End, Failure };
  struct Parser;

  Step on_start(TimePoint now);
  Step on_read(std::size_t bytes, const boost::system::error_code& error, TimePoint now);
  Step on_head_read(std::size_t bytes, const boost::system::error_code& error);
  Step on_body_read(std::size_t bytes, const boost::system::error_code& error, TimePoint now);
  Step on_timer(TimePoint now);
  Step on_take(TimePoint now, std::uint64_t cap, std::size_t least);
  Step on_stop();

  void take_head();
  void start_body(std::uint64_t cap);
  // Moves the body on as far as the ring's room and the bytes already read
  // allow; then the loop's next action, with the state set to match.
  NetAction produce();
  void move_staged_bytes();
  void decode_staged_chunks();
  void end(Ending ending, std::string failure = {});
  // The caller's answer to a Take or while it waits: a piece, the end, or wait.
  CallerAction answer();
  // A piece is handed on once it holds the least bytes the caller asked
  // for, or reaches the ring's end, or nothing more is coming, or a byte
  // arrived the least wait after the caller's Take.
  bool piece_ready() const;
  CallerAction ending_for_caller() const;
  void release_piece();
  void count_body_bytes(std::size_t bytes);
  std::span<char> free_region();
  std::optional<TimePoint> deadline() const;
  void set_timer(Step& step);

  HttpLimits limits_;
  State state_ = State::Head;
  std::unique_ptr<Parser> parser_;  // Beast's parser and the bytes read for it
  Head head_;
  Framing framing_ = Framing::None;
  std::uint64_t remaining_ = 0;          // Length: bytes of the body still to come
  std::uint64_t cap_left_ = kWholeBody;  // bytes the caller still wants

  // The ring: `count_` bytes from `tail_` on (wrapping), the first `lent_`
  // of them handed to the caller and held until its next Take.
  std::vector<char> ring_;
  std::size_t tail_ = 0;
  std::size_t count_ = 0;
  std::size_t lent_ = 0;
  std::size_t least_ = 1;  // the fewest bytes of a piece, as the last Take asked
  TimePoint taken_at_{};   // the time of the last Take

  Ending ending_ = Ending::None;  // how the reading ended, once it has
  std::string failure_;

  TimePoint head_deadline_{};
  TimePoint last_byte_{};              // the last body byte, or the time reading (re)started
  std::optional<TimePoint> timer_at_;  // when the timer goes off, while a wait is pending
};

}  // namespace torvek
