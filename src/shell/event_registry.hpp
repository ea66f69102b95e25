// The page's event subscriptions: event name -> page callbacks. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace torvek::shell {

struct Subscription {
  std::uint64_t id = 0;
  std::string event;
  std::uint32_t handler = 0;  // the page callback id
};

// True for event names of letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view event);

class EventRegistry {
 public:
  // Subscribes `handler` to `event`; the subscription id (from 1).
  std::uint64_t listen(std::string event, std::uint32_t handler);
  // Ends one subscription; false when there is none of that event and id.
  bool unlisten(std::string_view event, std::uint64_t id);
  std::vector<Subscription> subscribers(std::string_view event) const;
  // Forgets every subscription (the page that made them is gone).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<Subscription> subscriptions_;
};

}  // namespace torvek::shell
