// The pool's events on their way to the page: an EventSink that emits
// through the shell's application handle.
#pragma once

#include "pool/event_sink.hpp"
#include "shell/app_handle.hpp"

namespace torvek {

// Emits each event to every web view of `app` while the application lives,
// and nothing once it is gone: the application manages the pool that keeps
// this sink, so a strong handle would be a cycle. A failed delivery is dropped.
EventSink shell_event_sink(const shell::AppHandle& app);

}  // namespace torvek
