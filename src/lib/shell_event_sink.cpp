/*
 * Turns an application handle into a callable that owns its weak handle, so the caller's `app`
 * reference need not outlive it.
 */
#include "lib/shell_event_sink.hpp"

namespace torvek {

EventSink shell_event_sink(const shell::AppHandle& app) {
  return [weak = app.weak()](std::string_view event, const std::string& json_payload) {
    (void)weak.emit(event, json_payload);
  };
}

}  // namespace torvek
