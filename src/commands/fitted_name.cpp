#include "commands/fitted_name.hpp"

#include "core/text.hpp"

namespace torvek {

namespace {

// Where the character that ends `text` begins.
std::size_t last_character(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text::continues_a_character(text[start])) --start;
  return start;
}

// The start of `text` (longer than `room` bytes) that ends after its last
// whole character within `room`, without the white space and dots at its
// end; empty when not even the first character fits.
std::string_view cut(std::string_view text, std::size_t room) {
  std::size_t kept = room;
  while (kept > 0 && text::continues_a_character(text[kept])) --kept;
  std::string_view piece = text.substr(0, kept);
  while (!piece.empty()) {
    const std::size_t start = last_character(piece);
    std::size_t length;
    const char32_t c = text::decode_utf8(piece, start, length);
    if (c != '.' && !text::is_unicode_space(c)) break;
    piece.remove_suffix(piece.size() - start);
  }
  return piece;
}

std::string joined(std::string_view stem, std::string_view suffix, std::string_view extension) {
  std::string name;
  name.reserve(stem.size() + suffix.size() + extension.size());
  name.append(stem).append(suffix).append(extension);
  return name;
}

}  // namespace

std::string fitted_name(std::string_view stem, std::string_view suffix, std::string_view extension,
                        std::size_t longest) {
  const std::size_t tail = suffix.size() + extension.size();
  if (stem.size() + tail <= longest) return joined(stem, suffix, extension);
  if (tail < longest) {
    const std::string_view kept = cut(stem, longest - tail);
    if (!kept.empty()) return joined(kept, suffix, extension);
  }
  // No room for the extension: the name is cut as a whole, the suffix after it.
  const std::string whole = joined(stem, "", extension);
  std::string_view kept = suffix.size() < longest ? cut(whole, longest - suffix.size()) : "";
  if (kept.empty() && !whole.empty()) {
    std::size_t length;
    (void)text::decode_utf8(whole, 0, length);
    kept = std::string_view(whole).substr(0, length);
  }
  return joined(kept, suffix, "");
}

}  // namespace torvek
