// A text made of another one written a number of times: long names built
// from a character of a known length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvek::test {

inline std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace torvek::test
