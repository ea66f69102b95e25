/*
 * Trims a string view from both ends by decoding one UTF-8 character at a time and testing its
 * code point. The front is scanned forwards with decode_at; the back goes through
 * white_space_before, which finds where the last character starts and then uses the same decoder.
 * Nothing is copied: the result is a view into the caller's text and is valid only as long as that
 * text.
 */
#include "lib/white_space.hpp"

#include <cstddef>

namespace torvek {

namespace {

// Decodes the UTF-8 sequence at `text[at]`; `length` gets its byte count.
// Invalid sequences decode as U+FFFD, one byte long.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Set before any early return, so a malformed byte still counts as one byte long.
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    count = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    cp = lead & 0x07;
  } else {
    return U'\uFFFD';
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (at + count > text.size()) return U'\uFFFD';
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return U'\uFFFD';
    // Each continuation byte adds six bits: E3 80 80 starts with 0x03, becomes 0xC0, then 0x3000,
    // the ideographic space.
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  length = count;
  return cp;
}

// Byte length of the white-space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) noexcept {
  // `end` must be above zero or this wraps; the loop in trim_white_space guarantees it. The walk
  // back covers at most four bytes, the longest UTF-8 sequence.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  std::size_t length = 0;
  const char32_t cp = decode_at(text, start, length);
  // The decoded character must end exactly at `end`. For a space followed by a stray 0x80, the
  // walk reaches the space, but 0 + 1 is not 2, so nothing is trimmed.
  return start + length == end && is_unicode_white_space(cp) ? length : 0;
}

}  // namespace

bool is_unicode_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t length = white_space_before(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace torvek
