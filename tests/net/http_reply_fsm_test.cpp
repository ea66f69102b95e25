// The reply reader's state machine without sockets: the tests play the
// network (the bytes each read returns) and the caller (its takes), and
// check the steps the machine asks for.
#include "net/http_reply_fsm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

namespace torvek {
namespace {

using namespace std::chrono_literals;
using Fsm = HttpReplyFsm;
using State = Fsm::State;
using Event = Fsm::Event;
using Net = Fsm::NetAction::Kind;
using Caller = Fsm::CallerAction::Kind;
using ErrorCode = boost::system::error_code;

const Fsm::TimePoint kT0 = Fsm::TimePoint{} + 1000h;
const ErrorCode kEof = boost::asio::error::eof;
const std::string kTimeout = "The socket was closed due to a timeout";

HttpLimits limits(std::size_t buffer = 1024, std::size_t chunk = 1024) {
  HttpLimits out;
  out.buffer_bytes = buffer;
  out.chunk_bytes = chunk;
  out.parser_read_bytes = 256;
  return out;
}

std::string text_of(std::span<const char> bytes) { return {bytes.data(), bytes.size()}; }

// Copies what fits of `wire`'s front into the region of a Read and reports
// the read; what did not fit stays for the next read.
Fsm::Step read_from(Fsm& fsm, const Fsm::NetAction& read, std::string& wire,
                    Fsm::TimePoint now = kT0) {
  EXPECT_EQ(read.kind, Net::Read);
  const std::size_t bytes = std::min(wire.size(), read.into.size());
  std::memcpy(read.into.data(), wire.data(), bytes);
  wire.erase(0, bytes);
  return fsm.resume(Event::read_done(bytes, {}, now));
}

Fsm::Step read_all(Fsm& fsm, const Fsm::NetAction& read, std::string wire,
                   Fsm::TimePoint now = kT0) {
  const std::size_t size = wire.size();
  auto step = read_from(fsm, read, wire, now);
  EXPECT_TRUE(wire.empty()) << "a read of " << size << " bytes did not fit " << read.into.size();
  return step;
}

// The machine started and its head read: the step of the head's last read.
Fsm::Step with_head(Fsm& fsm, const std::string& head) {
  auto step = fsm.resume(Event::start(kT0));
  return read_all(fsm, step.net, head);
}

// ---------------------------------------------------------------------------
// A whole reply played through the machine: the server's bytes come in the
// given reads (each cut further when a region is smaller), then the
// connection ends with `end`; the caller takes every piece at once.

struct Played {
  std::string body;
  Caller ending = Caller::None;
  std::string text;
  unsigned status = 0;
  std::size_t largest_body_read = 0;  // the largest region asked for after the head
  bool ring_filled = false;
};

Played play(const HttpLimits& limits, std::vector<std::string> reads, ErrorCode end = kEof,
            std::uint64_t cap = Fsm::kWholeBody) {
  Fsm fsm(limits);
  std::deque<std::string> wire(reads.begin(), reads.end());
  Played played;
  auto step = fsm.resume(Event::start(kT0));
  Fsm::NetAction net = step.net;
  Fsm::CallerAction caller = step.caller;
  bool head = true;
  const auto merge = [&](const Fsm::Step& next) {
    if (next.net.kind != Net::None) net = next.net;
    if (next.caller.kind != Caller::None) caller = next.caller;
    if (fsm.state() == State::Full) played.ring_filled = true;
  };
  for (int steps = 0; steps < 100000; ++steps) {
    if (caller.kind == Caller::Head || caller.kind == Caller::Piece) {
      if (caller.kind == Caller::Head) {
        played.status = fsm.head().status;
        head = false;
      }
      played.body += text_of(caller.piece);
      caller = {};
      merge(fsm.resume(Event::take(kT0, cap)));
      continue;
    }
    if (caller.kind == Caller::End || caller.kind == Caller::Failure) {
      played.ending = caller.kind;
      played.text = caller.text;
      if (net.kind == Net::Close) return played;
    }
    if (net.kind == Net::Read) {
      if (!head) played.largest_body_read = std::max(played.largest_body_read, net.into.size());
      if (wire.empty()) {
        net = {};
        merge(fsm.resume(Event::read_done(0, end, kT0)));
        continue;
      }
      const auto into = net.into;
      net = {};
      merge(read_from(fsm, Fsm::NetAction::read(into), wire.front()));
      if (wire.front().empty()) wire.pop_front();
      continue;
    }
    if (net.kind == Net::Close && caller.kind == Caller::Wait) {
      ADD_FAILURE() << "the connection closed while the caller waits";
      return played;
    }
    if (net.kind == Net::Close && played.ending != Caller::None) return played;
    if (net.kind == Net::Park && caller.kind == Caller::Wait) {
      ADD_FAILURE() << "both sides wait";
      return played;
    }
    if (net.kind == Net::Close) {  // the caller still takes what the ring holds
      merge(fsm.resume(Event::take(kT0, cap)));
      continue;
    }
    ADD_FAILURE() << "nothing to do";
    return played;
  }
  ADD_FAILURE() << "the reply never ended";
  return played;
}

std::vector<std::string> bytewise(const std::string& text) {
  std::vector<std::string> out;
  for (const char c : text) out.emplace_back(1, c);
  return out;
}

// ---------------------------------------------------------------------------

TEST(HttpReplyFsm, Head) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    ErrorCode end;  // after the reads, when the head is not in yet
    Caller caller;
    std::string text;
    Net net;
    State state;
    unsigned status;
    std::optional<std::uint64_t> length;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Name: a b\r\n\r\n";
  const std::vector<Case> cases = {
      {"in one read", {ok}, {}, Caller::Head, "", Net::Park, State::HeadReady, 200, 5},
      {"a byte per read", bytewise(ok), {}, Caller::Head, "", Net::Park, State::HeadReady, 200, 5},
      {"chunked: no length",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
       {},
       Caller::Head,
       "",
       Net::Park,
       State::HeadReady,
       200,
       std::nullopt},
      {"no body: the connection closes at once",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
       {},
       Caller::Head,
       "",
       Net::Close,
       State::Draining,
       404,
       0},
      {"204 has no body",
       {"HTTP/1.1 204 No Content\r\n\r\n"},
       {},
       Caller::Head,
       "",
       Net::Close,
       State::Draining,
       204,
       std::nullopt},
      {"closed before a byte",
       {},
       kEof,
       Caller::Failure,
       "end of stream",
       Net::Close,
       State::Finished,
       0,
       std::nullopt},
      {"closed inside the head",
       {"HTTP/1.1 200 OK\r\nCont"},
       kEof,
       Caller::Failure,
       "partial message",
       Net::Close,
       State::Finished,
       0,
       std::nullopt},
      {"reset",
       {"HTTP/1.1 2"},
       boost::asio::error::connection_reset,
       Caller::Failure,
       ErrorCode(boost::asio::error::connection_reset).message(),
       Net::Close,
       State::Finished,
       0,
       std::nullopt},
      {"not HTTP",
       {"SSH-2.0-OpenSSH_9.2\r\n\r\n"},
       {},
       Caller::Failure,
       "bad version",
       Net::Close,
       State::Finished,
       0,
       std::nullopt},
      {"a head over the parser's limit",
       {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(9000, 'x') + "\r\n\r\n"},
       {},
       Caller::Failure,
       "header limit exceeded",
       Net::Close,
       State::Finished,
       0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fsm fsm(limits());
    auto step = fsm.resume(Event::start(kT0));
    EXPECT_EQ(step.caller.kind, Caller::Wait);
    ASSERT_TRUE(step.net.timer.has_value());
    EXPECT_EQ(*step.net.timer, kT0 + HttpLimits{}.response_timeout);
    for (std::string read : c.reads) {
      while (!read.empty() && step.net.kind == Net::Read) step = read_from(fsm, step.net, read);
    }
    if (step.net.kind == Net::Read) step = fsm.resume(Event::read_done(0, c.end, kT0));
    EXPECT_EQ(step.caller.kind, c.caller);
    EXPECT_EQ(step.caller.text, c.text);
    EXPECT_EQ(step.net.kind, c.net);
    EXPECT_EQ(fsm.state(), c.state);
    if (c.caller != Caller::Head) continue;
    EXPECT_EQ(fsm.head().status, c.status);
    EXPECT_EQ(fsm.head().content_length, c.length);
    if (c.net == Net::Close) {  // no body: the first take is its end
      EXPECT_EQ(fsm.resume(Event::take(kT0)).caller.kind, Caller::End);
      EXPECT_EQ(fsm.state(), State::Finished);
    }
  }
  // The fields, in order, names as sent.
  Fsm fsm(limits());
  with_head(fsm, ok);
  const std::vector<std::pair<std::string, std::string>> fields = {{"Content-Length", "5"},
                                                                   {"X-Name", "a b"}};
  EXPECT_EQ(fsm.head().fields, fields);
}

TEST(HttpReplyFsm, InterimRepliesBeforeTheFinalOne) {
  // 1xx replies before the final one are read and dropped; at most eight,
  // and all heads together within the one head's limit. 101 is final.
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    unsigned status;
    Caller ending;
    std::string text;
    std::string body;
  };
  const std::string final_reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd";
  const auto interim = [](std::size_t count) {
    std::string heads;
    for (std::size_t i = 0; i < count; ++i) {
      heads += i % 2 ? "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                     : "HTTP/1.1 100 Continue\r\n\r\n";
    }
    return heads;
  };
  const std::string big_field = "X-Big: " + std::string(4500, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {"100 Continue, then the reply", {interim(1) + final_reply}, 200, Caller::End, "", "abcd"},
      {"a byte per read", bytewise(interim(2) + final_reply), 200, Caller::End, "", "abcd"},
      {"eight interim replies", {interim(8) + final_reply}, 200, Caller::End, "", "abcd"},
      {"a ninth fails as a malformed head",
       {interim(9) + final_reply},
       0,
       Caller::Failure,
       "bad status",
       ""},
      {"101 is a final reply",
       {"HTTP/1.1 101 Switching Protocols\r\n\r\n"},
       101,
       Caller::End,
       "",
       ""},
      {"the heads share one limit",
       {"HTTP/1.1 100 Continue\r\n" + big_field + "\r\nHTTP/1.1 200 OK\r\n" + big_field +
        "Content-Length: 4\r\n\r\nabcd"},
       0,
       Caller::Failure,
       "header limit exceeded",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = play(limits(), c.reads);
    EXPECT_EQ(played.status, c.status);
    EXPECT_EQ(played.ending, c.ending);
    EXPECT_EQ(played.text, c.text);
    EXPECT_EQ(played.body, c.body);
  }
}

TEST(HttpReplyFsm, BodyFramings) {
  const std::string body = "0123456789abcdefghij";  // 20 bytes
  const std::string length_head = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n";
  const std::string close_head = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunked_body = "7\r\n0123456\r\nd\r\n789abcdefghij\r\n0\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::size_t largest_read;  // 0: not checked
  };
  const std::vector<Case> cases = {
      // The region of a read never reaches past the declared length, so the
      // bytes after the body are never read.
      {"length, body with the head", {length_head + body + "EXTRA"}, 0},
      {"length, body apart", {length_head, body.substr(0, 7), body.substr(7), "EXTRA"}, 20},
      {"length, a byte per read",
       [&] {
         auto reads = bytewise(body);
         reads.insert(reads.begin(), length_head);
         return reads;
       }(),
       20},
      {"until the close", {close_head + body.substr(0, 3), body.substr(3)}, 0},
      {"chunked, with the head", {chunked_head + chunked_body}, 0},
      {"chunked, apart", {chunked_head, chunked_body}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = play(limits(), c.reads);
    EXPECT_EQ(played.status, 200u);
    EXPECT_EQ(played.body, body);
    EXPECT_EQ(played.ending, Caller::End);
    if (c.largest_read) {
      EXPECT_EQ(played.largest_body_read, c.largest_read);
    }
    // Through a ring smaller than the body, in pieces of at most 3 bytes.
    const Played small = play(limits(8, 3), c.reads);
    EXPECT_EQ(small.body, body);
    EXPECT_EQ(small.ending, Caller::End);
  }
}

TEST(HttpReplyFsm, ChunkedEdgeCases) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string wire;
    bool bytewise;
    std::string body;
    Caller ending;
    std::string text;
  };
  const std::string two = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  const std::vector<Case> cases = {
      {"two chunks", two, false, "hello world", Caller::End, ""},
      {"two chunks, a byte per read", two, true, "hello world", Caller::End, ""},
      {"extensions and a trailer", "5;name=value\r\nhello\r\n0\r\nExpires: never\r\n\r\n", true,
       "hello", Caller::End, ""},
      {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", false, "0123456789", Caller::End, ""},
      {"empty body", "0\r\n\r\n", false, "", Caller::End, ""},
      {"a chunk larger than the ring", "1e\r\n" + std::string(30, 'z') + "\r\n0\r\n\r\n", false,
       std::string(30, 'z'), Caller::End, ""},
      // The bytes before the cut are handed on first.
      {"closed before the last chunk", "5\r\nhello\r\n6\r\n wo", false, "hello wo", Caller::Failure,
       "partial message"},
      {"closed inside a size line", "5\r\nhello\r\n1", true, "hello", Caller::Failure,
       "partial message"},
      {"a size that is no number", "5\r\nhello\r\nzz\r\n", false, "hello", Caller::Failure,
       "bad chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> reads = c.bytewise ? bytewise(c.wire) : std::vector{c.wire};
    reads.insert(reads.begin(), head);
    const Played played = play(limits(8, 8), reads);
    EXPECT_EQ(played.body, c.body);
    EXPECT_EQ(played.ending, c.ending);
    EXPECT_EQ(played.text, c.text);
  }
  // The whole reply in one read, head and chunks.
  const Played at_once = play(limits(), {head + two});
  EXPECT_EQ(at_once.body, "hello world");
  EXPECT_EQ(at_once.ending, Caller::End);
  // A chunk larger than the ring fills it; the parser waits for room.
  EXPECT_TRUE(
      play(limits(8, 8), {head + "1e\r\n" + std::string(30, 'z') + "\r\n0\r\n\r\n"}).ring_filled);
}

TEST(HttpReplyFsm, RingHandOff) {
  // A ring of 8 bytes, pieces of at most 3, a body that ends with the connection.
  Fsm fsm(limits(8, 3));
  auto step = with_head(fsm, "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_EQ(step.net.kind, Net::Park);

  // Nothing read yet: the caller waits, the parked loop is woken to read.
  step = fsm.resume(Event::take(kT0));
  EXPECT_EQ(step.caller.kind, Caller::Wait);
  EXPECT_EQ(fsm.state(), State::Starving);
  ASSERT_EQ(step.net.kind, Net::Read);
  EXPECT_EQ(step.net.into.size(), 8u);

  // A read fills the ring: the waiting caller gets a piece, the loop parks.
  step = read_all(fsm, step.net, "01234567");
  EXPECT_EQ(step.caller.kind, Caller::Piece);
  EXPECT_EQ(text_of(step.caller.piece), "012");
  EXPECT_EQ(step.net.kind, Net::Park);
  EXPECT_EQ(fsm.state(), State::Full);

  // Taking again frees the first piece: the loop reads into the 3 bytes
  // at the ring's start while the caller works with the next piece.
  step = fsm.resume(Event::take(kT0));
  EXPECT_EQ(text_of(step.caller.piece), "345");
  ASSERT_EQ(step.net.kind, Net::Read);
  EXPECT_EQ(step.net.into.size(), 3u);
  EXPECT_EQ(fsm.state(), State::Reading);
  const auto wrapped = step.net;

  // The caller is away: a read brings it nothing; the ring is full again.
  step = read_all(fsm, wrapped, "89a");
  EXPECT_EQ(step.caller.kind, Caller::None);
  EXPECT_EQ(step.net.kind, Net::Park);

  // A piece ends at the ring's end; the next begins at its start.
  step = fsm.resume(Event::take(kT0));
  EXPECT_EQ(text_of(step.caller.piece), "67");
  ASSERT_EQ(step.net.kind, Net::Read);
  step = fsm.resume(Event::take(kT0));
  EXPECT_EQ(text_of(step.caller.piece), "89a");
  EXPECT_EQ(step.net.kind, Net::None);  // its read is still under way

  // The end comes after the last bytes, and only once they were taken.
  step = fsm.resume(Event::take(kT0));
  EXPECT_EQ(step.caller.kind, Caller::Wait);
  step = fsm.resume(Event::read_done(0, kEof, kT0));
  EXPECT_EQ(step.caller.kind, Caller::End);
  EXPECT_EQ(step.net.kind, Net::Close);
  EXPECT_EQ(fsm.state(), State::Finished);
  EXPECT_EQ(fsm.resume(Event::take(kT0)).caller.kind, Caller::End);  // and again
}

TEST(HttpReplyFsm, LeastPieceSize) {
  // A caller that asks for pieces of at least 10 bytes waits while fewer lie
  // ready, and is answered as soon as enough came, at the ring's end, when
  // the chunk size is smaller, or when no more bytes are coming.
  const std::string length_head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  {
    SCOPED_TRACE("enough bytes");
    Fsm fsm(limits());
    with_head(fsm, length_head);
    auto step = fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10));
    EXPECT_EQ(step.caller.kind, Caller::Wait);
    step = read_all(fsm, step.net, "abc");
    EXPECT_EQ(step.caller.kind, Caller::None);  // it waits on
    EXPECT_EQ(fsm.state(), State::Starving);
    step = read_all(fsm, step.net, "defghijklm");
    EXPECT_EQ(text_of(step.caller.piece), "abcdefghijklm");
    // A take that finds too few bytes waits as well.
    step = fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10));
    EXPECT_EQ(step.caller.kind, Caller::Wait);
  }
  {
    SCOPED_TRACE("a smaller chunk size");
    Fsm fsm(limits(1024, 4));
    with_head(fsm, length_head);
    auto step = fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10));
    step = read_all(fsm, step.net, "abcdef");
    EXPECT_EQ(text_of(step.caller.piece), "abcd");
  }
  {
    SCOPED_TRACE("the ring's end");
    Fsm fsm(limits(8, 8));
    with_head(fsm, "HTTP/1.1 200 OK\r\n\r\n");
    auto step = fsm.resume(Event::take(kT0));
    step = read_all(fsm, step.net, "012345");
    EXPECT_EQ(text_of(step.caller.piece), "012345");
    const auto to_the_end = step.net;  // the 2 bytes before the ring's end
    ASSERT_EQ(to_the_end.kind, Net::Read);
    EXPECT_EQ(to_the_end.into.size(), 2u);
    EXPECT_EQ(fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10)).caller.kind, Caller::Wait);
    step = read_all(fsm, to_the_end, "67");
    EXPECT_EQ(text_of(step.caller.piece), "67");
  }
  struct Ending {
    const char* what;
    std::string head;
    std::string bytes;
    ErrorCode end;
    Caller ending;
  };
  for (const Ending& c : {Ending{"the declared length",
                                 "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
                                 "abcde",
                                 {},
                                 Caller::End},
                          Ending{"the close", "HTTP/1.1 200 OK\r\n\r\n", "abc", kEof, Caller::End},
                          Ending{"a reset", "HTTP/1.1 200 OK\r\n\r\n", "abc",
                                 boost::asio::error::connection_reset, Caller::Failure}}) {
    SCOPED_TRACE(c.what);
    Fsm fsm(limits());
    with_head(fsm, c.head);
    auto step = fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10));
    step = read_all(fsm, step.net, c.bytes);
    if (c.end) {
      EXPECT_EQ(step.caller.kind, Caller::None);
      step = fsm.resume(Event::read_done(0, c.end, kT0));
    }
    EXPECT_EQ(text_of(step.caller.piece), c.bytes);
    EXPECT_EQ(fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10)).caller.kind, c.ending);
  }
  {
    SCOPED_TRACE("a slow link: what arrived by the least wait after the take");
    const auto wait = HttpLimits{}.least_piece_wait;
    Fsm fsm(limits());
    with_head(fsm, length_head);
    auto step = fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10));
    step = read_all(fsm, step.net, "abc", kT0 + wait / 2);
    EXPECT_EQ(step.caller.kind, Caller::None);
    step = read_all(fsm, step.net, "de", kT0 + wait);
    EXPECT_EQ(text_of(step.caller.piece), "abcde");
  }
  {
    SCOPED_TRACE("the idle limit");
    Fsm fsm(limits());
    with_head(fsm, length_head);
    auto step = fsm.resume(Event::take(kT0, Fsm::kWholeBody, 10));
    step = read_all(fsm, step.net, "abc", kT0);
    const auto idle = HttpLimits{}.body_idle_timeout;
    step = fsm.resume(Event::timer_fired(kT0 + idle));
    EXPECT_EQ(step.net.kind, Net::Cancel);
    EXPECT_EQ(text_of(step.caller.piece), "abc");  // the bytes before the failure
    EXPECT_EQ(fsm.resume(Event::take(kT0 + idle)).caller.text, kTimeout);
  }
}

TEST(HttpReplyFsm, IdleLimit) {
  const auto idle = HttpLimits{}.body_idle_timeout;
  const auto response = HttpLimits{}.response_timeout;
  {
    SCOPED_TRACE("the head does not come");
    Fsm fsm(limits());
    auto step = fsm.resume(Event::start(kT0));
    ASSERT_EQ(step.net.timer, kT0 + response);
    step = fsm.resume(Event::timer_fired(kT0 + response - 1ms));  // early: set again
    EXPECT_EQ(step.net.timer, kT0 + response);
    EXPECT_EQ(step.net.kind, Net::None);
    step = fsm.resume(Event::timer_fired(kT0 + response));
    EXPECT_EQ(step.net.kind, Net::Cancel);
    EXPECT_EQ(step.caller.kind, Caller::Failure);
    EXPECT_EQ(step.caller.text, kTimeout);
    EXPECT_EQ(fsm.state(), State::Finished);
    // The cancelled read comes back: the connection closes.
    step = fsm.resume(Event::read_done(0, boost::asio::error::operation_aborted, kT0 + response));
    EXPECT_EQ(step.net.kind, Net::Close);
  }
  {
    SCOPED_TRACE("the body stops mid-way");
    Fsm fsm(limits());
    auto step = with_head(fsm, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    const auto start = kT0 + 1s;
    step = fsm.resume(Event::take(start));
    EXPECT_FALSE(step.net.timer) << "the head's timer is still set and serves the body";
    step = read_all(fsm, step.net, "abc", start + 10s);  // the caller waited: a piece
    EXPECT_EQ(text_of(step.caller.piece), "abc");
    // The head's limit passes: the body's is measured from its last byte.
    step = fsm.resume(Event::timer_fired(kT0 + response));
    EXPECT_EQ(step.net.timer, start + 10s + idle);
    step = fsm.resume(Event::timer_fired(start + 10s + idle));
    EXPECT_EQ(step.net.kind, Net::Cancel);
    EXPECT_EQ(step.caller.kind, Caller::None);  // the caller is away
    EXPECT_EQ(fsm.state(), State::Draining);
    EXPECT_EQ(fsm.resume(Event::take(start + 70s)).caller.text, kTimeout);
    EXPECT_EQ(fsm.state(), State::Finished);
  }
  {
    SCOPED_TRACE("a body limit that ends before the head's sets the timer anew");
    HttpLimits short_idle = limits();
    short_idle.body_idle_timeout = 300ms;
    Fsm fsm(short_idle);
    with_head(fsm, "HTTP/1.1 200 OK\r\n\r\n");
    auto step = fsm.resume(Event::take(kT0 + 1s));
    EXPECT_EQ(step.net.timer, kT0 + 1s + 300ms);
    step = read_all(fsm, step.net, "a", kT0 + 1200ms);
    EXPECT_FALSE(step.net.timer);  // the timer set goes off first and serves
    step = fsm.resume(Event::timer_fired(kT0 + 1300ms));
    EXPECT_EQ(step.net.timer, kT0 + 1500ms);
  }
  {
    SCOPED_TRACE("a waiting caller hears of it at once");
    Fsm fsm(limits());
    with_head(fsm, "HTTP/1.1 200 OK\r\n\r\n");
    auto step = fsm.resume(Event::take(kT0 + 1s));
    EXPECT_EQ(step.caller.kind, Caller::Wait);
    step = fsm.resume(Event::timer_fired(kT0 + response));
    EXPECT_EQ(step.net.timer, kT0 + 1s + idle);
    step = fsm.resume(Event::timer_fired(kT0 + 1s + idle));
    EXPECT_EQ(step.net.kind, Net::Cancel);
    EXPECT_EQ(step.caller.kind, Caller::Failure);
    EXPECT_EQ(step.caller.text, kTimeout);
  }
  {
    SCOPED_TRACE("waiting for room does not count");
    Fsm fsm(limits(4, 4));
    with_head(fsm, "HTTP/1.1 200 OK\r\n\r\n");
    auto step = fsm.resume(Event::take(kT0));
    step = read_all(fsm, step.net, "abcd", kT0);
    ASSERT_EQ(fsm.state(), State::Full);
    // The caller holds its piece for longer than the limit: the timer goes
    // off and is not set again while nothing is read.
    step = fsm.resume(Event::timer_fired(kT0 + response));
    EXPECT_FALSE(step.net.timer);
    EXPECT_EQ(step.net.kind, Net::None);
    // Reading resumes with a full limit from the take.
    const auto later = kT0 + 5min;
    step = fsm.resume(Event::take(later));
    ASSERT_EQ(step.net.kind, Net::Read);
    EXPECT_EQ(step.net.timer, later + idle);
    step = fsm.resume(Event::timer_fired(later + idle - 1ms));
    EXPECT_EQ(step.net.timer, later + idle);
  }
}

TEST(HttpReplyFsm, EarlyEnd) {
  // Four of ten declared bytes, then the connection ends: a close counts as
  // the end (the caller compares the counts), any other error as a failure,
  // after the bytes read before it.
  struct Case {
    const char* what;
    std::string head;
    ErrorCode end;
    Caller ending;
    std::string text;
  };
  const std::string length = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
  const std::string open = "HTTP/1.1 200 OK\r\n\r\n";
  const ErrorCode truncated = boost::asio::ssl::error::stream_truncated;
  const ErrorCode reset = boost::asio::error::connection_reset;
  const std::vector<Case> cases = {
      {"length, closed", length, kEof, Caller::End, ""},
      {"length, TLS closed without close_notify", length, truncated, Caller::End, ""},
      {"length, reset", length, reset, Caller::Failure, reset.message()},
      {"until the close, closed", open, kEof, Caller::End, ""},
      {"until the close, reset", open, reset, Caller::Failure, reset.message()},
      // Without close_notify the end of a TLS connection may be anybody's
      // doing: it ends no body that only the connection's end delimits.
      {"until the close, TLS closed without close_notify", open, truncated, Caller::Failure,
       truncated.message()},
      {"HTTP/1.0 until the close, TLS closed without close_notify", "HTTP/1.0 200 OK\r\n\r\n",
       truncated, Caller::Failure, truncated.message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Played played = play(limits(), {c.head, "abcd"}, c.end);
    EXPECT_EQ(played.body, "abcd");
    EXPECT_EQ(played.ending, c.ending);
    EXPECT_EQ(played.text, c.text);
  }
}

TEST(HttpReplyFsm, StopClosesTheConnection) {
  // Letting go of the reply in each state: a parked loop is woken to close,
  // a read under way is cancelled (and closes when it is back).
  struct Case {
    const char* what;
    State state;
    Net net;
  };
  const std::vector<Case> cases = {
      {"the head under way", State::Head, Net::Cancel},
      {"the head in, no body asked for", State::HeadReady, Net::Close},
      {"reading", State::Reading, Net::Cancel},
      {"the caller waits", State::Starving, Net::Cancel},
      {"the ring full", State::Full, Net::Close},
      {"the body over", State::Draining, Net::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fsm fsm(limits(4, 2));
    auto step = fsm.resume(Event::start(kT0));
    if (c.state != State::Head) step = read_all(fsm, step.net, "HTTP/1.1 200 OK\r\n\r\n");
    if (c.state == State::Starving || c.state == State::Reading || c.state == State::Full ||
        c.state == State::Draining) {
      step = fsm.resume(Event::take(kT0));
    }
    if (c.state == State::Reading) step = read_all(fsm, step.net, "ab");
    if (c.state == State::Full) step = read_all(fsm, step.net, "abcd");
    if (c.state == State::Draining) {
      step = read_all(fsm, step.net, "ab");
      step = fsm.resume(Event::read_done(0, kEof, kT0));
    }
    ASSERT_EQ(fsm.state(), c.state);
    step = fsm.resume(Event::stop());
    EXPECT_EQ(step.net.kind, c.net);
    EXPECT_EQ(fsm.state(), State::Finished);
    if (c.net == Net::Cancel) {
      step = fsm.resume(Event::read_done(2, boost::asio::error::operation_aborted, kT0));
      EXPECT_EQ(step.net.kind, Net::Close);
    }
  }
}

TEST(HttpReplyFsm, ErrorBodyCap) {
  // The caller wants at most 5 bytes of a failed reply's body: no more is
  // read, and the connection closes once they are in.
  const std::string body(100, 'e');
  struct Case {
    const char* what;
    std::string wire;
    std::uint64_t cap;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"length", "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n" + body, 5, "eeeee"},
      {"until the close", "HTTP/1.1 500 Oops\r\n\r\n" + body, 5, "eeeee"},
      {"chunked",
       "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + body + "\r\n0\r\n\r\n", 5,
       "eeeee"},
      {"a body shorter than the cap", "HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\neee", 5,
       "eee"},
      {"nothing wanted", "HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n" + body, 0, ""},
  };
  for (const auto& c : cases) {
    for (const std::size_t ring : {1024, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", a ring of " + std::to_string(ring));
      // The body arrives apart from the head, three bytes at a time.
      const auto split = c.wire.find("\r\n\r\n") + 4;
      std::vector<std::string> reads = {c.wire.substr(0, split)};
      for (std::size_t at = split; at < c.wire.size(); at += 3)
        reads.push_back(c.wire.substr(at, 3));
      const Played played = play(limits(ring, ring), reads, kEof, c.cap);
      EXPECT_EQ(played.status, 500u);
      EXPECT_EQ(played.body, c.body);
      EXPECT_EQ(played.ending, Caller::End);
      if (c.wire.find("chunked") == std::string::npos) {
        EXPECT_LE(played.largest_body_read, std::max<std::uint64_t>(c.cap, 1));
      }
    }
  }
}

}  // namespace
}  // namespace torvek
