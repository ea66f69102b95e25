// MainThreadQueue: the one FIFO by which replies, channel messages and events
// reach the GTK main thread. Any thread pushes; the main thread drains
// everything queued so far in one idle callback and hands it, in order, to
// the sink (the web view).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace torvek::shell {

class MainThreadQueue {
 public:
  // `sink(script)` runs on the main thread with the pushed scripts of the
  // current generation, joined in order; stale generations are dropped.
  using Sink = std::function<void(std::string script)>;
  using Generation = std::function<std::uint64_t()>;

  MainThreadQueue(Sink sink, Generation current);
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  void push(std::uint64_t generation, std::string script);

 private:
  struct Item {
    std::uint64_t generation;
    std::string script;
  };
  static int drain(void* self);

  Sink sink_;
  Generation current_;
  std::mutex mutex_;
  std::deque<Item> items_;
  bool scheduled_ = false;
  unsigned source_ = 0;
};

}  // namespace torvek::shell
