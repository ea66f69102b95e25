// The nesting limit of every JSON text the program reads: its own reader's
// (the profile file, the commands' arguments) and what comes from outside
// (a server's replies).
#pragma once

#include <cstddef>

namespace torvek {

struct JsonLimits {
  // Arrays and objects inside one another, the outermost included: "[]" is 1,
  // "{\"a\":[]}" is 2. Far deeper than any reply the panel sends, and shallow
  // enough that code which walks a parsed value recursively (writing it out,
  // copying it, converting it) never comes near the end of a thread's stack.
  static constexpr std::size_t max_depth = 128;
};

}  // namespace torvek
