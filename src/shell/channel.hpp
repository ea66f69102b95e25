// Channel: an ordered stream of messages from the backend to one callback of
// the page. Messages carry an index from 0; when the last copy of a channel
// is released, an end marker whose index is the number of messages follows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace torvek::shell {

class Channel {
 public:
  // Delivers message `index` (or, with no message, the end marker); returns
  // false when the page can no longer receive it.
  using Deliver = std::function<bool(std::uint64_t index, std::optional<std::string> message)>;

  Channel(std::uint32_t callback_id, Deliver deliver);

  // Sends one JSON message; false when it could not be delivered. Thread-safe:
  // messages keep the order of the calls.
  bool send(std::string json_message) const;

  std::uint32_t callback_id() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace torvek::shell
