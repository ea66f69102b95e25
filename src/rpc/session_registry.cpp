#include "rpc/session_registry.hpp"

#include <vector>

#include "rpc/session.hpp"

namespace torvek::rpc {

void SessionRegistry::add(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(mutex_);
  sessions_.emplace(session.get(), session);
}

void SessionRegistry::remove(const Session* session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(session);
}

void SessionRegistry::shutdown() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, session] : sessions_) {
      if (auto held = session.lock()) live.push_back(std::move(held));
    }
  }
  // Outside the lock: letting go of a caller may release a session, which
  // then removes itself.
  for (const auto& session : live) session->abandon();
}

}  // namespace torvek::rpc
