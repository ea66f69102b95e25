// EventSink: where the pool sends the events it emits, each a name and its
// JSON payload (one "fleet-status" per stored status). The application wires
// it to the page; a pool without one stores statuses and emits nothing.
//
// Called from any task, after the status lock is released, once per stored
// status; it must not block. A failed delivery is the sink's to drop: the
// stored status stays either way.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace torvek {

using EventSink = std::function<void(std::string_view event, const std::string& json_payload)>;

}  // namespace torvek
