#include "shell/channel.hpp"

#include <mutex>

namespace torvek::shell {

struct Channel::State {
  std::uint32_t callback_id;
  Deliver deliver;
  std::mutex mutex;
  std::uint64_t next_index = 0;

  ~State() {
    if (deliver) deliver(next_index, std::nullopt);
  }
};

Channel::Channel(std::uint32_t callback_id, Deliver deliver) : state_(std::make_shared<State>()) {
  state_->callback_id = callback_id;
  state_->deliver = std::move(deliver);
}

bool Channel::send(std::string json_message) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->deliver) return false;
  // The index advances only with a delivered message, so the page never
  // waits for an index that will not come.
  if (!state_->deliver(state_->next_index, std::move(json_message))) return false;
  ++state_->next_index;
  return true;
}

std::uint32_t Channel::callback_id() const noexcept { return state_->callback_id; }

}  // namespace torvek::shell
