#include "net/http_reply_fsm.hpp"

#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace torvek {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

bool ended_by_close(const boost::system::error_code& error) {
  return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

// Over TLS the connection's end is the server's close_notify (eof); a TCP
// end without it (stream_truncated) may be anybody's doing, so it ends no
// body that only the connection's end delimits.
bool ends_body_until_close(const boost::system::error_code& error) {
  return error == asio::error::eof;
}

bool is_interim(unsigned status) { return status >= 100 && status < 200 && status != 101; }

}  // namespace

struct HttpReplyFsm::Parser {
  // Beast's default limit of one head, here the limit of all heads of the
  // reply together (interim ones included).
  static constexpr std::size_t kHeadBytes = 8 * 1024;

  Parser() { restart(); }

  // A fresh parser for the next head, allowed what the heads before it left.
  void restart() {
    parser.emplace();
    parser->body_limit(boost::none);
    parser->header_limit(static_cast<std::uint32_t>(kHeadBytes - head_bytes));
  }

  std::optional<http::response_parser<http::buffer_body>> parser;
  // Bytes of the heads parsed so far.
  std::size_t head_bytes = 0;
  // Interim (1xx) replies dropped so far.
  std::size_t interim_replies = 0;
  // Bytes read for the parser and not parsed yet. After the head, for a body
  // that is not chunked, the body bytes that came with the head.
  beast::flat_buffer staged;

  std::span<char> prepare(std::size_t bytes) {
    const auto region = staged.prepare(bytes);
    return {static_cast<char*>(region.data()), region.size()};
  }
};

HttpReplyFsm::HttpReplyFsm(HttpLimits limits)
    : limits_(limits), parser_(std::make_unique<Parser>()) {}
HttpReplyFsm::~HttpReplyFsm() = default;

HttpReplyFsm::Step HttpReplyFsm::resume(const Event& event) {
  switch (event.kind) {
    case Event::Kind::Start: return on_start(event.now);
    case Event::Kind::ReadDone: return on_read(event.bytes, event.error, event.now);
    case Event::Kind::TimerFired: return on_timer(event.now);
    case Event::Kind::Take: return on_take(event.now, event.cap, event.least);
    case Event::Kind::Stop: return on_stop();
  }
  return {};
}

// ---------------------------------------------------------------------------
// Events

HttpReplyFsm::Step HttpReplyFsm::on_start(TimePoint now) {
  head_deadline_ = now + limits_.response_timeout;
  Step step;
  step.net = NetAction::read(parser_->prepare(limits_.parser_read_bytes));
  step.caller.kind = CallerAction::Kind::Wait;
  set_timer(step);
  return step;
}

HttpReplyFsm::Step HttpReplyFsm::on_read(std::size_t bytes, const boost::system::error_code& error,
                                         TimePoint now) {
  switch (state_) {
    case State::Head: return on_head_read(bytes, error);
    case State::Reading:
    case State::Starving: return on_body_read(bytes, error, now);
    case State::Draining:
    case State::Finished: {
      // The read that a time-out or a stop cancelled is back; what it
      // brought is not wanted.
      Step step;
      step.net.kind = NetAction::Kind::Close;
      return step;
    }
    default: return {};  // no read was under way
  }
}

HttpReplyFsm::Step HttpReplyFsm::on_head_read(std::size_t bytes,
                                              const boost::system::error_code& error) {
  Parser& p = *parser_;
  p.staged.commit(bytes);
  Step step;
  const auto fail = [&](std::string text) {
    end(Ending::Failure, std::move(text));
    step.caller = answer();
    step.net.kind = NetAction::Kind::Close;
    return step;
  };
  if (error == asio::error::eof) {
    // As Beast's own read: a close before any byte is the end of the
    // stream, one inside the head a partial message.
    beast::error_code ended = http::error::end_of_stream;
    if (p.parser->got_some()) {
      ended = {};
      p.parser->put_eof(ended);
      if (!ended) ended = http::error::partial_message;
    }
    return fail(ended.message());
  }
  if (error) return fail(error.message());

  for (;;) {
    beast::error_code parse_error;
    const std::size_t used = p.parser->put(p.staged.data(), parse_error);
    p.staged.consume(used);
    if (parse_error == http::error::need_more) break;
    if (parse_error) return fail(parse_error.message());
    if (p.parser->is_header_done() && is_interim(p.parser->get().result_int())) {
      // An interim reply (100 Continue, 103 Early Hints, …) has no body; the
      // final reply follows it. 101 is the upgrade's own, a final reply here.
      if (++p.interim_replies > limits_.max_interim_replies) {
        return fail(beast::error_code(http::error::bad_status).message());
      }
      p.head_bytes += used;
      p.restart();
      continue;
    }
    if (p.parser->is_header_done()) {
      take_head();
      step.caller.kind = CallerAction::Kind::Head;
      if (ending_ != Ending::None) {
        step.net.kind = NetAction::Kind::Close;  // no body follows
      } else {
        state_ = State::HeadReady;
        step.net.kind = NetAction::Kind::Park;
      }
      return step;
    }
    if (used == 0) break;
  }
  step.net = NetAction::read(p.prepare(limits_.parser_read_bytes));
  return step;
}

HttpReplyFsm::Step HttpReplyFsm::on_body_read(std::size_t bytes,
                                              const boost::system::error_code& error,
                                              TimePoint now) {
  const bool caller_waits = state_ == State::Starving;
  if (bytes > 0) {
    last_byte_ = now;
    if (framing_ == Framing::Chunked) {
      parser_->staged.commit(bytes);
    } else {
      count_body_bytes(bytes);
    }
  }
  if (error) {
    if (!ended_by_close(error) ||
        (framing_ == Framing::UntilClose && !ends_body_until_close(error))) {
      end(Ending::Failure, error.message());
    } else if (framing_ != Framing::Chunked) {
      // The body ends with the connection; one that falls short of its
      // declared length shows in the caller's count.
      end(Ending::End);
    } else {
      decode_staged_chunks();
      if (ending_ == Ending::None) {
        beast::error_code ended;
        parser_->parser->put_eof(ended);
        if (ended) {
          end(Ending::Failure, ended.message());
        } else {
          end(Ending::End);
        }
      }
    }
  }
  Step step;
  step.net = produce();
  if (caller_waits) {
    step.caller = answer();
    if (step.caller.kind == CallerAction::Kind::Wait) step.caller = {};  // it waits on
  }
  if (step.net.kind == NetAction::Kind::Read) set_timer(step);
  return step;
}

HttpReplyFsm::Step HttpReplyFsm::on_timer(TimePoint now) {
  timer_at_.reset();
  Step step;
  const auto limit = deadline();
  if (!limit) return step;  // nothing is read now; the next read sets it again
  if (now < *limit) {
    step.net.timer = timer_at_ = *limit;
    return step;
  }
  const bool caller_waits = state_ == State::Head || state_ == State::Starving;
  end(Ending::Failure, beast::error_code(beast::error::timeout).message());
  step.net.kind = NetAction::Kind::Cancel;
  if (caller_waits) step.caller = answer();
  return step;
}

HttpReplyFsm::Step HttpReplyFsm::on_take(TimePoint now, std::uint64_t cap, std::size_t least) {
  Step step;
  least_ = std::max<std::size_t>(least, 1);
  taken_at_ = now;
  switch (state_) {
    case State::HeadReady:
    case State::Full:
      // The loop is parked: the body starts, or room was made.
      if (state_ == State::HeadReady) start_body(cap);
      release_piece();
      last_byte_ = now;  // the time nothing was read does not count
      step.net = produce();
      if (step.net.kind == NetAction::Kind::Park) step.net = {};  // it stays parked
      step.caller = answer();
      if (step.net.kind == NetAction::Kind::Read) set_timer(step);
      return step;
    case State::Reading:
    case State::Draining:
      release_piece();
      step.caller = answer();
      return step;
    case State::Finished: step.caller = ending_for_caller(); return step;
    default: return step;  // the caller is waiting already, or the head is not in
  }
}

HttpReplyFsm::Step HttpReplyFsm::on_stop() {
  Step step;
  switch (state_) {
    case State::Head:
    case State::Reading:
    case State::Starving: step.net.kind = NetAction::Kind::Cancel; break;
    case State::HeadReady:
    case State::Full: step.net.kind = NetAction::Kind::Close; break;
    default: break;
  }
  state_ = State::Finished;
  return step;
}

// ---------------------------------------------------------------------------
// The head and the body

void HttpReplyFsm::take_head() {
  Parser& p = *parser_;
  const auto& message = p.parser->get();
  head_.status = message.result_int();
  for (const auto& field : message.base()) {
    head_.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  if (!p.parser->chunked()) {
    if (auto length = p.parser->content_length()) head_.content_length = *length;
  }
  if (p.parser->is_done()) {
    end(Ending::End);
  } else if (p.parser->chunked()) {
    framing_ = Framing::Chunked;
  } else if (head_.content_length) {
    framing_ = Framing::Length;
    remaining_ = *head_.content_length;
  } else {
    framing_ = Framing::UntilClose;
  }
}

void HttpReplyFsm::start_body(std::uint64_t cap) {
  // No more room than the body, or the part of it wanted, needs.
  std::uint64_t size = limits_.buffer_bytes;
  if (head_.content_length) size = std::clamp<std::uint64_t>(*head_.content_length, 1, size);
  if (cap < size) size = std::max<std::uint64_t>(cap, 1);
  ring_.resize(static_cast<std::size_t>(size));
  cap_left_ = cap;
}

HttpReplyFsm::NetAction HttpReplyFsm::produce() {
  if (ending_ == Ending::None) {
    if (framing_ == Framing::Chunked) {
      decode_staged_chunks();
    } else {
      move_staged_bytes();
    }
  }
  if (ending_ == Ending::None &&
      ((framing_ == Framing::Length && remaining_ == 0) || cap_left_ == 0)) {
    end(Ending::End);
  }
  if (ending_ != Ending::None) {
    state_ = State::Draining;
    return NetAction::of(NetAction::Kind::Close);
  }
  const std::span<char> region = free_region();
  if (region.empty()) {
    state_ = State::Full;
    return NetAction::of(NetAction::Kind::Park);
  }
  state_ = State::Reading;
  if (framing_ == Framing::Chunked) {
    return NetAction::read(parser_->prepare(limits_.parser_read_bytes));
  }
  return NetAction::read(region);
}

void HttpReplyFsm::move_staged_bytes() {
  beast::flat_buffer& staged = parser_->staged;
  while (staged.size() > 0) {
    const std::span<char> region = free_region();
    if (region.empty()) return;
    const std::size_t bytes = std::min(region.size(), staged.size());
    std::memcpy(region.data(), staged.data().data(), bytes);
    staged.consume(bytes);
    count_body_bytes(bytes);
  }
}

void HttpReplyFsm::decode_staged_chunks() {
  Parser& p = *parser_;
  while (ending_ == Ending::None && p.staged.size() > 0) {
    const std::span<char> region = free_region();
    if (region.empty()) return;
    auto& body = p.parser->get().body();
    body.data = region.data();
    body.size = region.size();
    body.more = true;
    beast::error_code error;
    const std::size_t used = p.parser->put(p.staged.data(), error);
    p.staged.consume(used);
    const std::size_t got = region.size() - body.size;
    count_body_bytes(got);
    const bool failed =
        error && error != http::error::need_buffer && error != http::error::need_more;
    // A parse error outranks the caller's cap; the body's own end outranks both.
    if (p.parser->is_done() || (!failed && cap_left_ == 0)) {
      end(Ending::End);
    } else if (failed) {
      end(Ending::Failure, error.message());
    } else if (used == 0 && got == 0) {
      return;  // only part of a chunk's framing is here: read on
    }
  }
}

void HttpReplyFsm::end(Ending ending, std::string failure) {
  if (ending_ != Ending::None) return;
  ending_ = ending;
  failure_ = std::move(failure);
  state_ = State::Draining;
}

bool HttpReplyFsm::piece_ready() const {
  if (count_ == 0) return false;
  if (ending_ != Ending::None) return true;
  const std::size_t to_ring_end = ring_.size() - tail_;
  const std::size_t ready = std::min(count_, to_ring_end);
  return ready == to_ring_end || ready >= std::min(least_, limits_.chunk_bytes) ||
         last_byte_ - taken_at_ >= limits_.least_piece_wait;
}

HttpReplyFsm::CallerAction HttpReplyFsm::answer() {
  CallerAction action;
  if (piece_ready()) {
    lent_ = std::min({count_, ring_.size() - tail_, limits_.chunk_bytes});
    action.kind = CallerAction::Kind::Piece;
    action.piece = std::span<const char>(ring_.data() + tail_, lent_);
    return action;
  }
  if (ending_ != Ending::None) {
    state_ = State::Finished;
    return ending_for_caller();
  }
  state_ = State::Starving;
  action.kind = CallerAction::Kind::Wait;
  return action;
}

HttpReplyFsm::CallerAction HttpReplyFsm::ending_for_caller() const {
  CallerAction action;
  if (ending_ == Ending::Failure) {
    action.kind = CallerAction::Kind::Failure;
    action.text = failure_;
  } else {
    action.kind = CallerAction::Kind::End;
  }
  return action;
}

void HttpReplyFsm::release_piece() {
  if (lent_ == 0) return;
  tail_ = (tail_ + lent_) % ring_.size();
  count_ -= lent_;
  lent_ = 0;
}

void HttpReplyFsm::count_body_bytes(std::size_t bytes) {
  count_ += bytes;
  cap_left_ -= bytes;
  if (framing_ == Framing::Length) remaining_ -= bytes;
}

std::span<char> HttpReplyFsm::free_region() {
  if (ring_.empty()) return {};
  const std::size_t size = ring_.size();
  const std::size_t head = (tail_ + count_) % size;
  std::uint64_t length = std::min(size - count_, size - head);
  if (framing_ == Framing::Length) length = std::min(length, remaining_);
  length = std::min(length, cap_left_);
  return {ring_.data() + head, static_cast<std::size_t>(length)};
}

std::optional<HttpReplyFsm::TimePoint> HttpReplyFsm::deadline() const {
  switch (state_) {
    case State::Head: return head_deadline_;
    case State::Reading:
    case State::Starving: return last_byte_ + limits_.body_idle_timeout;
    default: return std::nullopt;
  }
}

// A timer that goes off before the deadline serves it: when it does, the
// deadline is looked at again. One that would go off later is set anew.
void HttpReplyFsm::set_timer(Step& step) {
  const auto at = deadline();
  if (at && (!timer_at_ || *at < *timer_at_)) step.net.timer = timer_at_ = *at;
}

}  // namespace torvek
