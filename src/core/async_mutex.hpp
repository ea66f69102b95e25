// AsyncMutex: an asynchronous mutex that serves waiters first come, first
// served. Locking suspends the coroutine (never a thread); unlocking hands
// the lock straight to the longest waiter. Asio has none of its own.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/waiter.hpp"

namespace torvek {

class AsyncMutex {
 public:
  // Holds the lock until destroyed (or reset); movable, not copyable.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        reset();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { reset(); }
    void reset() {
      if (auto* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits in turn for the lock. A free lock is taken at once, without a
  // trip through the executor.
  boost::asio::awaitable<Guard> lock() {
    if (auto guard = try_lock()) co_return std::move(*guard);
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          std::unique_lock state(state_mutex_);
          if (!locked_) {
            locked_ = true;
            state.unlock();
            detail::make_waiter<>(std::move(handler))->complete();
            return;
          }
          waiters_.push_back(detail::make_waiter<>(std::move(handler)));
        },
        boost::asio::use_awaitable);
    co_return Guard(this);
  }

  // The lock if it is free now, else nothing.
  std::optional<Guard> try_lock() {
    std::lock_guard state(state_mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
  }

 private:
  void unlock() {
    std::unique_lock state(state_mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    state.unlock();
    next->complete();  // the lock passes to it; locked_ stays true
  }

  std::mutex state_mutex_;
  bool locked_ = false;
  std::deque<std::unique_ptr<detail::Waiter<>>> waiters_;
};

}  // namespace torvek
