/*
 * Treats strings as raw bytes that may hold broken UTF-8. The decoder answers a malformed sequence
 * with U+FFFD and a length of at least one, so the loops that add this length to their position
 * move forward on bad input too. Repairing and trimming both rest on it: one writes the
 * replacement out, the other tests each decoded character for white space. The percent functions
 * work byte by byte, so what they return need not be valid UTF-8.
 */
#include "core/text.hpp"

namespace torvek::text {

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `pos` must be below text.size(), because the lead byte is read without a check. For E2 82 AC the
// lead contributes 0x2, and the two continuation bytes extend it to 0x82 and then 0x20AC, with a
// length of 3.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms of ASCII characters, so the two-byte range starts at
  // C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) {
      // Only the bytes that fitted are consumed, and the one that broke the sequence is decoded
      // afresh: E2 82 41 gives a length of 2, then 'A'.
      length = i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF leave the length at 1, so E0 80 80 yields
  // three replacements.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  length = need + 1;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t length;
    const char32_t c = decode_utf8(bytes, pos, length);
    // A genuine U+FFFD in the input also takes this branch and comes out as the same three bytes.
    if (c == 0xFFFD)
      append_utf8(out, c);
    else
      out.append(bytes.substr(pos, length));
    pos += length;
  }
  return out;
}

int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is kept. Decoded bytes are not
    // scanned again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percent_encode(std::string_view text, bool (*encoded)(unsigned char) noexcept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!encoded(byte)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

std::string_view trim(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    const char32_t c = decode_utf8(text, begin, length);
    if (!is_unicode_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    // Goes back over at most four bytes, the longest UTF-8 character, and not past `begin`.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4)
      --start;
    std::size_t length;
    const char32_t c = decode_utf8(text, start, length);
    // The decoded character must end exactly at `end`. For the bytes 20 80 the step back reaches
    // the blank, whose length of 1 falls short, so both bytes stay.
    if (start + length != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace torvek::text
