// The requests of one Connection from the moment they reach its strand until
// they end, kept by the session (rpc/session.hpp) and touched only on the
// strand: the `PendingMap` finds a request by id when its reply comes and
// orders the sent ones by deadline for the one timer that serves them all.
// The entries are the requests' own (intrusive), so that putting, finding
// and removing one allocates nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>
#include <nlohmann/json.hpp>

namespace torvek::rpc {

namespace intrusive = boost::intrusive;
using SteadyClock = std::chrono::steady_clock;

// How a request ended. `NotSent`: the connection had ended (or ended) before
// its frame was written, so nothing of it reached the server; `Closed`: it
// ended after its frame was written, or while it was being written.
struct RequestOutcome {
  enum class End { Reply, Closed, NotSent, SendFailed, TimedOut };
  End end = End::Closed;
  nlohmann::json reply;    // End::Reply: the whole reply object
  std::string send_error;  // End::SendFailed: the WebSocket layer's text
};

class PendingRequest {
 public:
  enum class Stage {
    Queued,   // waiting for the sink
    Writing,  // its frame is being written
    Waiting,  // sent; its deadline runs
  };

  PendingRequest(std::uint64_t id, std::string frame, std::uint64_t secs)
      : id(id), secs(secs), frame(std::move(frame)) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Resumes the request with its outcome; the entry is gone afterwards. It
  // must be out of every container first.
  virtual void finish(RequestOutcome outcome) = 0;
  // Lets go of the request without resuming it (its runtime has ended); the
  // entry is gone afterwards. It must be out of every container first.
  virtual void discard() = 0;

  const std::uint64_t id;
  const std::uint64_t secs;  // the reply time-out, from the end of the send
  std::string frame;
  Stage stage = Stage::Queued;
  SteadyClock::time_point deadline{};
  // A reply that arrived while the frame was still being written; it is
  // handed over once the write has ended.
  std::optional<nlohmann::json> early_reply;
  // The reader ended, or the connection closed, while the frame was being
  // written: the request fails as closed once its write has ended.
  bool orphaned = false;
  // How it ended, once it has (for the session to resume it with).
  RequestOutcome outcome;

  intrusive::set_member_hook<> id_hook;
  intrusive::set_member_hook<> deadline_hook;
  intrusive::list_member_hook<> queue_hook;

 protected:
  ~PendingRequest() = default;
};

// The requests in line for the sink, in the order they reached the strand.
using SinkQueue =
    intrusive::list<PendingRequest,
                    intrusive::member_hook<PendingRequest, intrusive::list_member_hook<>,
                                           &PendingRequest::queue_hook>>;

// Request id → the request that waits for that reply; and the sent requests
// by deadline.
class PendingMap {
 public:
  PendingMap() = default;
  PendingMap(const PendingMap&) = delete;
  PendingMap& operator=(const PendingMap&) = delete;
  ~PendingMap() {
    by_id_.clear();
    by_deadline_.clear();
  }

  std::size_t size() const noexcept { return by_id_.size(); }
  bool empty() const noexcept { return by_id_.empty(); }

  // Puts `request` under its id. A request already under that id is taken
  // out and returned, for the caller to close.
  PendingRequest* put(PendingRequest& request) {
    PendingRequest* replaced = take(request.id);
    by_id_.insert(request);
    return replaced;
  }

  // The request under `id`, taken out of the map; nothing if there is none.
  PendingRequest* take(std::uint64_t id) {
    auto found = by_id_.find(id);
    if (found == by_id_.end()) return nullptr;
    PendingRequest& request = *found;
    remove(request);
    return &request;
  }

  // Takes `request` out (if it is in).
  void remove(PendingRequest& request) {
    if (request.id_hook.is_linked()) by_id_.erase(by_id_.iterator_to(request));
    if (request.deadline_hook.is_linked()) by_deadline_.erase(by_deadline_.iterator_to(request));
  }

  // A request in the map whose frame has been sent: its deadline now runs.
  void start_deadline(PendingRequest& request) { by_deadline_.insert(request); }

  std::optional<SteadyClock::time_point> earliest_deadline() const {
    if (by_deadline_.empty()) return std::nullopt;
    return by_deadline_.begin()->deadline;
  }

  // The request whose deadline passed first, if one has by `now`, taken out.
  PendingRequest* take_expired(SteadyClock::time_point now) {
    if (by_deadline_.empty() || by_deadline_.begin()->deadline > now) return nullptr;
    PendingRequest& request = *by_deadline_.begin();
    remove(request);
    return &request;
  }

  // Any request, taken out; nothing when the map is empty.
  PendingRequest* take_any() {
    if (by_id_.empty()) return nullptr;
    PendingRequest& request = *by_id_.begin();
    remove(request);
    return &request;
  }

 private:
  struct IdOf {
    using type = std::uint64_t;
    std::uint64_t operator()(const PendingRequest& request) const noexcept { return request.id; }
  };
  struct DeadlineOf {
    using type = SteadyClock::time_point;
    SteadyClock::time_point operator()(const PendingRequest& request) const noexcept {
      return request.deadline;
    }
  };
  using ById = intrusive::set<PendingRequest,
                              intrusive::member_hook<PendingRequest, intrusive::set_member_hook<>,
                                                     &PendingRequest::id_hook>,
                              intrusive::key_of_value<IdOf>, intrusive::constant_time_size<true>>;
  using ByDeadline =
      intrusive::multiset<PendingRequest,
                          intrusive::member_hook<PendingRequest, intrusive::set_member_hook<>,
                                                 &PendingRequest::deadline_hook>,
                          intrusive::key_of_value<DeadlineOf>>;

  ById by_id_;
  ByDeadline by_deadline_;
};

}  // namespace torvek::rpc
