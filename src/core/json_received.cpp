#include "core/json_received.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

namespace torvek {

namespace {

// The end of the string whose content begins at `at`: its closing quote, or
// `end` when it has none. Long runs without quote or backslash are skipped
// with memchr.
const char* string_end(const char* at, const char* end) noexcept {
  while (at < end) {
    const auto* quote = static_cast<const char*>(std::memchr(at, '"', end - at));
    if (!quote) return end;
    const auto* escape = static_cast<const char*>(std::memchr(at, '\\', quote - at));
    if (!escape) return quote;
    at = escape + 2;  // an escaped character never ends the string
  }
  return end;
}

}  // namespace

bool within_json_depth(std::string_view text, std::size_t max_depth) noexcept {
  std::size_t depth = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end; ++at) {
    switch (*at) {
      case '"':
        at = string_end(at + 1, end);
        if (at == end) return true;  // unterminated: no JSON, the parse refuses it
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

bool holds_nul(std::string_view text) noexcept {
  return std::memchr(text.data(), '\0', text.size()) != nullptr;
}

std::optional<nlohmann::json> parse_received_json(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of its input, so a value
  // followed by a NUL and more text would parse as that value alone. No
  // JSON text holds a raw NUL (inside a string it must be escaped), so a
  // text that does is refused whole.
  if (holds_nul(text) || !within_json_depth(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace torvek
