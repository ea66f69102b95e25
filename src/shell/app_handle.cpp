/*
 * Keeps the state that copies of a handle share in one reference-counted core. Strong handles keep
 * the core alive; a weak one must regain it for each emit. Without callbacks, emitting succeeds
 * silently and channel lookups find nothing.
 */
#include "shell/app_handle.hpp"

#include <mutex>
#include <unordered_map>

namespace torvek::shell {

struct AppHandle::Core {
  EmitFn emit;
  ChannelFn channel;
  // Guards `managed` only. The callbacks are set during construction and just read afterwards, so
  // they are called without the lock.
  std::mutex mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed;
};

AppHandle::AppHandle() : AppHandle(nullptr, nullptr) {}

AppHandle::AppHandle(EmitFn emit, ChannelFn channel) : core_(std::make_shared<Core>()) {
  core_->emit = std::move(emit);
  core_->channel = std::move(channel);
}

Result<void, std::string> AppHandle::emit(std::string_view event,
                                          const std::string& json_payload) const {
  if (!core_->emit) return {};
  return core_->emit(event, json_payload);
}

std::optional<Channel> AppHandle::channel(std::string_view reference) const {
  if (!core_->channel) return std::nullopt;
  return core_->channel(reference);
}

WeakAppHandle AppHandle::weak() const {
  WeakAppHandle weak;
  weak.core_ = core_;
  return weak;
}

Result<void, std::string> WeakAppHandle::emit(std::string_view event,
                                              const std::string& json_payload) const {
  // Holds the core until the callback returns, even if the last strong handle goes meanwhile.
  auto core = core_.lock();
  if (!core || !core->emit) return {};
  return core->emit(event, json_payload);
}

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->mutex);
  // `emplace` leaves an existing value in place, so the first registration of a type wins.
  return core_->managed.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->mutex);
  auto found = core_->managed.find(type);
  // The copy made under the lock keeps the value alive for the caller.
  return found == core_->managed.end() ? nullptr : found->second;
}

}  // namespace torvek::shell
