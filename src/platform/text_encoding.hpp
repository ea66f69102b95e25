// UTF-8 and UTF-16 helpers of the credential code. Sizes are computed first
// so that buffers holding a secret are allocated once and never moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvek::platform {

namespace detail {
// Decodes one code point at `text[at]`; invalid sequences give U+FFFD, one byte long.
inline char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length,
                            bool& valid) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  valid = true;
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t cp;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    valid = false;
    return 0xFFFD;
  }
  if (at + count > text.size()) {
    valid = false;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      valid = false;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    return 0xFFFD;
  }
  length = count;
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

// UTF-16 code units of `text` (a byte that is not UTF-8 counts as one U+FFFD).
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
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

}  // namespace torvek::platform
