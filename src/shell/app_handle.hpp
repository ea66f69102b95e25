// AppHandle: the backend's handle on the running application. Through it the
// backend emits events to the page, resolves the page's channel references
// and keeps managed state (one value per type). Copies share one application;
// every operation is thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "core/result.hpp"
#include "shell/channel.hpp"

namespace torvek::shell {

class WeakAppHandle;

class AppHandle {
 public:
  // Delivers a named event with a JSON payload to every subscriber of every
  // web view; an error text when it cannot be delivered.
  using EmitFn = std::function<Result<void, std::string>(std::string_view event,
                                                         const std::string& json_payload)>;
  // Turns a channel reference text sent by the page into a channel.
  using ChannelFn = std::function<std::optional<Channel>(std::string_view reference)>;

  // An application without a window: state works, events reach nobody and no
  // channel reference resolves.
  AppHandle();
  AppHandle(EmitFn emit, ChannelFn channel);

  Result<void, std::string> emit(std::string_view event, const std::string& json_payload) const;
  std::optional<Channel> channel(std::string_view reference) const;

  // A handle that does not keep the application alive: for values the
  // application itself manages, which would otherwise hold it in a cycle.
  WeakAppHandle weak() const;

  // Registers the value of type T; false (and the value is dropped) when a
  // value of that type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  // The registered value of type T, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

 private:
  struct Core;
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<Core> core_;
  friend class WeakAppHandle;
};

class WeakAppHandle {
 public:
  // Delivers the event while the application lives; nothing once it is gone.
  Result<void, std::string> emit(std::string_view event, const std::string& json_payload) const;

 private:
  friend class AppHandle;
  std::weak_ptr<AppHandle::Core> core_;
};

}  // namespace torvek::shell
