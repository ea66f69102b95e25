// OneShot<T>: a channel that carries at most one value from one sender to
// one receiver.
//  - a send never waits; a value sent after the receiver closed is discarded;
//  - releasing the sender without a send closes the channel for the receiver;
//  - the receiver may wait with a deadline, and may close its end.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/waiter.hpp"

namespace torvek {

template <class T>
class OneShot {
  using Timer = boost::asio::steady_timer;
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  struct State {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_open = true;
    bool receiver_open = true;
    bool timed_out = false;
    std::unique_ptr<detail::Waiter<>> waiter;
    // The deadline timer of a waiting receiver, touched only on its strand.
    std::shared_ptr<Timer> timer;
    std::optional<Strand> timer_strand;
  };

  // Wakes the waiting receiver, if any, and stops its deadline timer.
  static void wake(std::unique_lock<std::mutex>& lock, State& state) {
    auto waiter = std::move(state.waiter);
    auto timer = std::move(state.timer);
    auto strand = std::move(state.timer_strand);
    state.timer_strand.reset();
    lock.unlock();
    if (waiter) waiter->complete();
    if (timer && strand) boost::asio::defer(*strand, [timer] { timer->cancel(); });
  }

 public:
  enum class Outcome { Value, Closed, TimedOut };
  struct Received {
    Outcome outcome;
    std::optional<T> value;  // set for Outcome::Value
  };

  class Sender {
   public:
    Sender() = default;
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { close(); }

    // Delivers the value; false when the receiver is gone (the value is dropped).
    bool send(T value) {
      if (!state_) return false;
      auto state = std::move(state_);
      std::unique_lock lock(state->mutex);
      state->sender_open = false;
      if (!state->receiver_open) return false;
      state->value = std::move(value);
      wake(lock, *state);
      return true;
    }

    // Closes the channel without a value (also done by the destructor).
    void close() {
      if (!state_) return;
      auto state = std::move(state_);
      std::unique_lock lock(state->mutex);
      state->sender_open = false;
      wake(lock, *state);
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() { close(); }

    // Waits for the value or the channel's close.
    boost::asio::awaitable<Received> receive() { return receive_until(std::nullopt); }

    // Waits for the value, the channel's close or the deadline, whichever
    // comes first; a value that is there at the deadline wins.
    boost::asio::awaitable<Received> receive_until(
        std::optional<std::chrono::steady_clock::time_point> deadline) {
      auto state = state_;
      if (!state) co_return Received{Outcome::Closed, std::nullopt};
      {
        // Already decided: no wait, no timer.
        std::lock_guard lock(state->mutex);
        if (decided(*state)) co_return outcome(*state);
      }
      auto executor = co_await boost::asio::this_coro::executor;
      co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
          [&](auto handler) {
            std::unique_lock lock(state->mutex);
            if (decided(*state)) {
              lock.unlock();
              detail::make_waiter<>(std::move(handler))->complete();
              return;
            }
            state->waiter = detail::make_waiter<>(std::move(handler));
            if (!deadline) return;
            Strand strand = boost::asio::make_strand(executor);
            auto timer = std::make_shared<Timer>(strand);
            state->timer = timer;
            state->timer_strand = strand;
            // Armed on its strand before any cancel the sender sends there
            // (the strand keeps their order; dispatch runs it at once when
            // the strand is free).
            boost::asio::dispatch(strand, [state, timer, at = *deadline] {
              timer->expires_at(at);
              timer->async_wait([state, timer](const boost::system::error_code&) {
                std::unique_lock lock(state->mutex);
                if (!state->waiter || state->timer != timer) return;
                state->timed_out = true;
                state->receiver_open = false;
                auto waiter = std::move(state->waiter);
                state->timer.reset();
                state->timer_strand.reset();
                lock.unlock();
                waiter->complete();
              });
            });
          },
          boost::asio::use_awaitable);
      std::lock_guard lock(state->mutex);
      co_return outcome(*state);
    }

    // Closes the receiving end: a later send is discarded.
    void close() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      state_->value.reset();
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Under the state's lock: whether waiting is over.
    static bool decided(const State& state) {
      return state.value || !state.sender_open || !state.receiver_open;
    }
    // Under the state's lock, once decided: the value (taken, the channel
    // then closed), or how the channel ended.
    static Received outcome(State& state) {
      if (!state.value) {
        return {state.timed_out ? Outcome::TimedOut : Outcome::Closed, std::nullopt};
      }
      Received received{Outcome::Value, std::move(state.value)};
      state.value.reset();
      state.receiver_open = false;
      return received;
    }

    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace torvek
