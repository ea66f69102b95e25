// UTF-8 and UTF-16 helpers of the credential code. Sizes are computed first
// so that buffers holding a secret are allocated once and never moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace torvek::platform {

namespace detail {
// One code point at `text[at]`; `valid` tells a real U+FFFD from the
// replacement of an invalid sequence.
inline char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length,
                            bool& valid) noexcept {
  const char32_t cp = torvek::text::decode_utf8(text, at, length);
  valid = cp != 0xFFFD || text.substr(at, length) == "\xEF\xBF\xBD";
  return cp;
}
}  // namespace detail

inline bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    bool valid;
    detail::decode_utf8(text, at, length, valid);
    if (!valid) return false;
    at += length;
  }
  return true;
}

// UTF-16 code units of `text` (an invalid sequence counts as one U+FFFD).
inline std::size_t utf16_size_of(std::string_view text) noexcept {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    bool valid;
    const char32_t cp = detail::decode_utf8(text, at, length, valid);
    units += cp >= 0x10000 ? 2 : 1;
    at += length;
  }
  return units;
}

inline void append_utf8_as_utf16(std::string_view text, std::u16string& out) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length;
    bool valid;
    const char32_t cp = detail::decode_utf8(text, at, length, valid);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    at += length;
  }
}

// UTF-8 bytes of `units`, or nothing when they hold an unpaired surrogate.
inline std::optional<std::size_t> utf8_size_of(std::u16string_view units) noexcept {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
        return std::nullopt;
      bytes += 4;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    }
  }
  return bytes;
}

// Appends valid UTF-16 (see utf8_size_of) as UTF-8.
inline void append_utf16_as_utf8(std::u16string_view units, std::string& out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    torvek::text::append_utf8(out, cp);
  }
}

}  // namespace torvek::platform
