// Bytes from the system's cryptographic random source.
#pragma once

#include <cstddef>
#include <span>

namespace torvek::platform {

// Fills `out`; the source cannot fail on a working system (a failure panics).
void fill_random(std::span<std::byte> out);

}  // namespace torvek::platform
