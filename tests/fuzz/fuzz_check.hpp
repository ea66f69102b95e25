// What every fuzz target shares: the input as text, and a property check
// whose failure aborts, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace torvek::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// True when every byte sequence of `text` is valid UTF-8 (a real U+FFFD
// included), as the page's and the file's texts are.
inline bool is_valid_utf8(std::string_view text) { return text::to_valid_utf8(text) == text; }

}  // namespace torvek::fuzz
