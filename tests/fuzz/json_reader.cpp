// The JSON reader against nlohmann's parser: the same texts are accepted
// and give the same value (the last of duplicate keys winning), positions
// stay inside the text, and what the reader read survives being written out
// and read again.
#include <nlohmann/json.hpp>

#include "core/json_decode.hpp"
#include "core/json_text.hpp"
#include "fuzz_check.hpp"

using namespace torvek;

namespace {

struct Lines {
  std::size_t count = 1;
  std::size_t longest = 0;
};

Lines lines_of(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      lines.longest = std::max(lines.longest, i - start + 1);
      if (i < text.size()) ++lines.count;
      start = i + 1;
    }
  }
  return lines;
}

bool inside(json::Position p, const Lines& lines) {
  return p.line >= 1 && p.line <= lines.count && p.column <= lines.longest;
}

bool before_or_at(json::Position a, json::Position b) {
  return a.line < b.line || (a.line == b.line && a.column <= b.column);
}

// Every value's begin and end lie in the text, the begin first.
void check_positions(const json::Value& value, const Lines& lines) {
  fuzz::require(inside(value.begin(), lines) && inside(value.end(), lines),
                "value position outside the text");
  fuzz::require(before_or_at(value.begin(), value.end()), "value ends before it begins");
  for (const auto& item : value.items()) check_positions(item, lines);
  for (const auto& member : value.members()) {
    fuzz::require(inside(member.key_end, lines), "key position outside the text");
    check_positions(member.value, lines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const Lines lines = lines_of(text);
  auto parsed = json::parse(text);
  if (parsed) {
    check_positions(*parsed, lines);
    (void)json::describe(*parsed);
  } else {
    fuzz::require(!parsed.error().message.empty(), "error without a message");
    fuzz::require(inside(parsed.error().position, lines), "error position outside the text");
  }

  // A raw NUL is valid nowhere in JSON (nlohmann takes it for the end of the text).
  if (text.find('\0') != std::string_view::npos) {
    fuzz::require(!parsed.ok(), "a text with a raw NUL accepted");
    return 0;
  }
  // nlohmann refuses invalid UTF-8 in strings and skips a byte-order mark,
  // both of which the reader treats otherwise; it has no depth limit.
  if (!fuzz::is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return 0;
  if (!parsed && parsed.error().message == "recursion limit exceeded") return 0;
  const nlohmann::json plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  fuzz::require(parsed.ok() == !plain.is_discarded(), "reader and nlohmann disagree on validity");
  if (!parsed) return 0;
  const nlohmann::json value = parsed->to_json();
  fuzz::require(value == plain, "reader and nlohmann read different values");

  auto again = json::parse(compact_json(value));
  fuzz::require(again.ok(), "the compact text of a value does not parse");
  fuzz::require(again->to_json() == value, "the compact text reads back differently");
  return 0;
}
