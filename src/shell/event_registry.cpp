/*
 * Keeps the subscriptions in one vector, in the order they were made, and guards it and the id
 * counter with one mutex held for the length of each method.
 */
#include "shell/event_registry.hpp"

#include <algorithm>

namespace torvek::shell {

bool is_valid_event_name(std::string_view event) {
  // The empty name needs its own test, because all_of is true for an empty range.
  return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::uint64_t EventRegistry::listen(std::string event, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  // The counter survives clear(), so an id of an earlier page never matches a later subscription.
  const auto id = next_id_++;
  subscriptions_.push_back({id, std::move(event), handler});
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto before = subscriptions_.size();
  std::erase_if(subscriptions_,
                [&](const Subscription& s) { return s.id == id && s.event == event; });
  return subscriptions_.size() != before;
}

// Returns copies, which the caller can walk without the lock.
std::vector<Subscription> EventRegistry::subscribers(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Subscription> found;
  for (const auto& s : subscriptions_) {
    if (s.event == event) found.push_back(s);
  }
  return found;
}

void EventRegistry::clear() {
  std::lock_guard lock(mutex_);
  subscriptions_.clear();
}

}  // namespace torvek::shell
