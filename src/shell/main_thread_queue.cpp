/*
 * Gathers scripts from any thread under a mutex and hands them over as one newline-joined batch
 * from a single GLib source, which the first push schedules and later pushes share.
 */
#include "shell/main_thread_queue.hpp"

#include <glib.h>

namespace torvek::shell {

MainThreadQueue::MainThreadQueue(Sink sink, Generation current)
    : sink_(std::move(sink)), current_(std::move(current)) {}

MainThreadQueue::~MainThreadQueue() {
  std::lock_guard lock(mutex_);
  // A pending source holds a raw pointer to this queue.
  if (scheduled_ && source_ != 0) g_source_remove(source_);
}

void MainThreadQueue::push(std::uint64_t generation, std::string script) {
  std::lock_guard lock(mutex_);
  items_.push_back({generation, std::move(script)});
  if (!scheduled_) {
    scheduled_ = true;
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
  }
}

int MainThreadQueue::drain(void* self_ptr) {
  auto* self = static_cast<MainThreadQueue*>(self_ptr);
  std::deque<Item> items;
  {
    // Emptying the list and clearing the flag under one lock means a later push schedules a new
    // drain. The sink runs unlocked and may push itself.
    std::lock_guard lock(self->mutex_);
    items.swap(self->items_);
    self->scheduled_ = false;
    self->source_ = 0;
  }
  const auto current = self->current_ ? self->current_() : 0;
  std::string batch;
  for (auto& item : items) {
    if (self->current_ && item.generation != current) continue;
    if (!batch.empty()) batch += '\n';
    batch += item.script;
  }
  if (!batch.empty()) self->sink_(std::move(batch));
  return G_SOURCE_REMOVE;
}

}  // namespace torvek::shell
