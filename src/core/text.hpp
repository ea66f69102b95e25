// Small text helpers shared across the backend: UTF-8 decoding, trimming
// of Unicode white space (the characters with the White_Space property),
// hexadecimal digits and percent-encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvek::text {

// True for the characters with Unicode's White_Space property (tab, line
// breaks, space, U+0085, no-break space, U+1680, U+2000-U+200A, line and
// paragraph separators, U+202F, U+205F, the ideographic space).
bool is_unicode_space(char32_t c) noexcept;

// Decodes the UTF-8 sequence at `text[pos]`; sets `length` to the bytes it
// takes. An invalid sequence gives U+FFFD and a length of 1 (or of the
// valid prefix of a truncated sequence).
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) noexcept;

// True for a byte that continues a UTF-8 character (10xxxxxx): a cut
// before it would split the character.
inline bool continues_a_character(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Appends `c` (a Unicode scalar value) in UTF-8, one to four bytes.
void append_utf8(std::string& out, char32_t c);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
int hex_digit_value(char c) noexcept;

// "%XX" with two hexadecimal digits (either case) turned into that byte;
// any other '%' is kept.
std::string percent_decode(std::string_view text);

// Each byte for which `encoded` holds written as "%XX" (upper-case digits),
// every other byte kept.
std::string percent_encode(std::string_view text, bool (*encoded)(unsigned char) noexcept);

// The text without Unicode white space at either end.
std::string_view trim(std::string_view text) noexcept;

// True when nothing is left after trim().
inline bool is_blank(std::string_view text) noexcept { return trim(text).empty(); }

}  // namespace torvek::text
