/*
 * A recursive-descent parser turns one JSON text into a tree of Value nodes, which can then be
 * searched or converted. One cursor, pos_, moves forward through the text: parse_value looks at
 * the first byte and hands over to the routine for that kind, and lists and objects call it again
 * for what they hold. Failures travel back up as an optional error, and the first one ends the
 * parse. Lines are counted by a second counter that trails the cursor, so positions are best asked
 * for in rising order.
 */
#include "core/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_limits.hpp"
#include "core/text.hpp"

namespace torvek::json {

namespace {

// Narrower than std::isspace, which also accepts vertical tab and form feed; JSON does not allow
// those between tokens.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string JsonError::text() const {
  if (position.line == 0) return message;
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

// ---------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // White space is skipped on both sides of the value, so whatever is left after it is an error:
  // "1 2" fails at column 3.
  Result<Value, JsonError> document() {
    skip_space();
    Value value;
    if (auto error = parse_value(value, 0)) return *error;
    skip_space();
    if (pos_ < text_.size()) return error_at(pos_, "trailing characters");
    return value;
  }

 private:
  // Position of the byte at `offset` (1-based column). Offsets asked for grow
  // with the scan, so lines are counted incrementally.
  Position at(std::size_t offset) const {
    // The counter only runs forward, so an offset behind it means counting again from the first
    // byte: still correct, but a full rescan.
    if (offset < counted_) {
      counted_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; counted_ < offset && counted_ < text_.size(); ++counted_) {
      if (text_[counted_] == '\n') {
        ++line_;
        line_start_ = counted_ + 1;
      }
    }
    return {line_, offset - line_start_ + 1};
  }
  // Position of the end of input: the last byte read.
  Position at_end() const {
    Position p = at(text_.size());
    // at() gives the place one past the last byte, so this steps back by one: "[1" gives column 2,
    // an empty text column 0.
    p.column -= 1;
    return p;
  }
  JsonError error_at(std::size_t offset, std::string message) const {
    return {std::move(message), offset >= text_.size() ? at_end() : at(offset)};
  }
  JsonError eof(std::string message) const { return {std::move(message), at_end()}; }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  bool at_eof() const { return pos_ >= text_.size(); }

  // On success pos_ stands just past the value. `out` must be a fresh Value, because fields its
  // kind does not use are not reset. `depth` is the number of lists and objects already open
  // around it.
  std::optional<JsonError> parse_value(Value& out, std::size_t depth) {
    if (at_eof()) return eof("EOF while parsing a value");
    out.begin_ = at(pos_);
    char c = text_[pos_];
    std::optional<JsonError> error;
    switch (c) {
      case 'n': error = parse_literal(out, "null", Value::Kind::Null, false); break;
      case 't': error = parse_literal(out, "true", Value::Kind::Bool, true); break;
      case 'f': error = parse_literal(out, "false", Value::Kind::Bool, false); break;
      case '"':
        out.kind_ = Value::Kind::String;
        error = parse_string(out.string_);
        break;
      case '[':
        // Checked before descending, so the limit also bounds this parser's own recursion: 128
        // nested brackets pass and the 129th is refused at its own position. Plain values add no
        // depth.
        if (depth + 1 > JsonLimits::max_depth) return error_at(pos_, "recursion limit exceeded");
        error = parse_array(out, depth + 1);
        break;
      case '{':
        if (depth + 1 > JsonLimits::max_depth) return error_at(pos_, "recursion limit exceeded");
        error = parse_object(out, depth + 1);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          error = parse_number(out);
        } else {
          return error_at(pos_, "expected value");
        }
    }
    if (error) return error;
    // pos_ is one past the value here, so its last byte is at pos_ - 1: "  true" begins at column
    // 3 and ends at column 6.
    out.end_ = at(pos_ - 1);
    return std::nullopt;
  }

  std::optional<JsonError> parse_literal(Value& out, std::string_view word, Value::Kind kind,
                                         bool boolean) {
    // Compared byte by byte so that the error lands on the first wrong byte: "nulx" fails at
    // column 4, while "nul" is reported as the end of input.
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) {
        pos_ = text_.size();
        return eof("EOF while parsing a value");
      }
      if (text_[pos_ + i] != word[i]) return error_at(pos_ + i, "expected ident");
    }
    // What follows the word is left to the caller: a top-level "truex" fails in document() as
    // trailing characters.
    pos_ += word.size();
    out.kind_ = kind;
    out.boolean_ = boolean;
    return std::nullopt;
  }

  std::optional<JsonError> parse_number(Value& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (at_eof()) return eof("EOF while parsing a value");
    if (text_[pos_] == '0') {
      ++pos_;
      // A leading zero must stand alone before the point: "0" and "0.5" pass, "01" fails at its
      // second digit.
      if (!at_eof() && text_[pos_] >= '0' && text_[pos_] <= '9')
        return error_at(pos_, "invalid number");
    } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
      while (!at_eof() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    } else {
      return error_at(pos_, "invalid number");
    }
    bool is_float = false;
    if (!at_eof() && text_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (at_eof()) return eof("EOF while parsing a value");
      // A point needs a digit right after it, so "1.e5" fails at the e. The exponent below has the
      // same rule after its optional sign.
      if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return error_at(pos_, "invalid number");
      while (!at_eof() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }
    if (!at_eof() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_eof() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (at_eof()) return eof("EOF while parsing a value");
      if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return error_at(pos_, "invalid number");
      while (!at_eof() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    // Kept for integers and floats alike, so the digits as written survive any rounding in
    // number_.
    out.string_ = std::string(literal);
    if (!is_float) {
      std::uint64_t magnitude = 0;
      const std::string_view digits = negative ? literal.substr(1) : literal;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      // from_chars reports a range error above 2^64 - 1, and a negative magnitude may go up to
      // 2^63, that of the smallest int64. So -9223372036854775808 stays an integer, while
      // -9223372036854775809 falls through and becomes a float.
      const bool fits = ec == std::errc() && ptr == digits.data() + digits.size() &&
                        (!negative || magnitude <= (std::uint64_t{1} << 63));
      if (fits) {
        out.kind_ = Value::Kind::Integer;
        // Minus zero does not count as negative, so as_u64 accepts "-0" as 0; number_ still holds
        // -0.0.
        out.negative_ = negative && magnitude != 0;
        out.magnitude_ = magnitude;
        out.number_ = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        return std::nullopt;
      }
    }
    // Fractions, exponents and integers beyond 64 bits are read as doubles.
    const std::string copy(literal);
    // strtod reads up to a terminator, which a view into the middle of the text does not have,
    // hence the copy.
    char* end = nullptr;
    const double number = std::strtod(copy.c_str(), &end);
    // Overflow, as in 1e999, comes back as infinity and is refused at the literal's last byte. A
    // number too small for a double is not an error.
    if (std::isinf(number)) return error_at(pos_ - 1, "number out of range");
    out.kind_ = Value::Kind::Float;
    out.number_ = number;
    return std::nullopt;
  }

  // Reads four hex digits of either case, most significant first: "00e9" gives 14 * 16 + 9 = 233.
  // pos_ moves one digit at a time, so an error points at the offending character.
  std::optional<JsonError> parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_eof()) return eof("EOF while parsing a string");
      const char c = text_[pos_];
      std::uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return error_at(pos_, "invalid escape");
      out = out * 16 + digit;
      ++pos_;
    }
    return std::nullopt;
  }

  std::optional<JsonError> parse_string(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    while (true) {
      if (at_eof()) return eof("EOF while parsing a string");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        return error_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_eof()) return eof("EOF while parsing a string");
      // The escape letter is consumed here, which is why the default case reports pos_ - 1.
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t unit;
          if (auto error = parse_hex4(unit)) return error;
          // A low surrogate cannot come first. Together with the check on `low` further down, this
          // keeps surrogates from reaching append_utf8.
          if (unit >= 0xDC00 && unit <= 0xDFFF)
            return error_at(pos_ - 1, "lone leading surrogate in hex escape");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              if (at_eof()) return eof("EOF while parsing a string");
              return error_at(pos_, "unexpected end of hex escape");
            }
            pos_ += 2;
            std::uint32_t low;
            if (auto error = parse_hex4(low)) return error;
            if (low < 0xDC00 || low > 0xDFFF)
              return error_at(pos_ - 1, "lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The largest pair gives 0x10FFFF, the last Unicode code point.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          text::append_utf8(out, unit);
          break;
        }
        default: return error_at(pos_ - 1, "invalid escape");
      }
    }
  }

  // As long as `closed` stays false, the two helpers leave pos_ at the start of the next element
  // with white space skipped, so the loop can parse at once; "[]" never enters it.
  std::optional<JsonError> parse_array(Value& out, std::size_t depth) {
    out.kind_ = Value::Kind::Array;
    bool closed = false;
    if (auto error = after_opening(']', "EOF while parsing a list", closed)) return error;
    while (!closed) {
      Value item;
      if (auto error = parse_value(item, depth)) return error;
      out.items_.push_back(std::move(item));
      if (auto error = after_element(']', "EOF while parsing a list", closed)) return error;
    }
    return std::nullopt;
  }

  std::optional<JsonError> parse_object(Value& out, std::size_t depth) {
    out.kind_ = Value::Kind::Object;
    bool closed = false;
    if (auto error = after_opening('}', "EOF while parsing an object", closed)) return error;
    while (!closed) {
      if (at_eof()) return eof("EOF while parsing an object");
      if (text_[pos_] != '"') return error_at(pos_, "key must be a string");
      Member member;
      if (auto error = parse_string(member.key)) return error;
      // The closing quote's position, taken before the value is parsed so that the offsets keep
      // rising.
      member.key_end = at(pos_ - 1);
      skip_space();
      if (at_eof()) return eof("EOF while parsing an object");
      if (text_[pos_] != ':') return error_at(pos_, "expected `:`");
      ++pos_;
      skip_space();
      if (auto error = parse_value(member.value, depth)) return error;
      // A duplicate key is appended like any other member; which one counts is decided later, in
      // find and to_json.
      out.members_.push_back(std::move(member));
      if (auto error = after_element('}', "EOF while parsing an object", closed)) return error;
    }
    return std::nullopt;
  }

  // Past the opening character of a list or an object: the closing one at
  // once makes it empty (`closed`).
  std::optional<JsonError> after_opening(char close, const char* eof_message, bool& closed) {
    ++pos_;
    skip_space();
    if (at_eof()) return eof(eof_message);
    if (text_[pos_] == close) {
      ++pos_;
      closed = true;
    }
    return std::nullopt;
  }

  // After an element of a list or an object: the closing character ends it
  // (`closed`), a comma leads to the next element, anything else is an error.
  std::optional<JsonError> after_element(char close, const char* eof_message, bool& closed) {
    skip_space();
    if (at_eof()) return eof(eof_message);
    const char c = text_[pos_];
    if (c == close) {
      ++pos_;
      closed = true;
      return std::nullopt;
    }
    if (c != ',') return error_at(pos_, std::string("expected `,` or `") + close + "`");
    ++pos_;
    skip_space();
    // Caught here so that the message names the comma as the cause: "[1,]" fails at column 4. A
    // text that ends after the comma passes, and the caller's next round reports the end of input.
    if (!at_eof() && text_[pos_] == close) return error_at(pos_, "trailing comma");
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // State of at(), mutable because that method is const: line_ is the line that holds offset
  // counted_, and line_start_ is the offset of its first byte. The three must change together.
  mutable std::size_t counted_ = 0, line_ = 1, line_start_ = 0;
};

// The parser only views `text` during this call; the returned Value owns its strings.
Result<Value, JsonError> parse(std::string_view text) { return Parser(text).document(); }

// ---------------------------------------------------------------------------

std::optional<std::int64_t> Value::as_i64() const noexcept {
  if (kind_ != Kind::Integer) return std::nullopt;
  if (!negative_) {
    if (magnitude_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(magnitude_);
  }
  // Negating 2^63 as an int64 would overflow, so the minimum is returned directly. parse_number
  // lets no negative integer have a larger magnitude, so the negation below fits.
  if (magnitude_ == (std::uint64_t{1} << 63)) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude_);
}

std::optional<std::uint64_t> Value::as_u64() const noexcept {
  if (kind_ != Kind::Integer || negative_) return std::nullopt;
  return magnitude_;
}

const Value* Value::find(std::string_view key) const noexcept {
  const Value* found = nullptr;
  // There is no early exit, so for {"a":1,"a":2} the second member wins. The pointer leads into
  // this Value's own members and must not outlive them. A value that is not an object has no
  // members and gives nullptr.
  for (const auto& member : members_)
    if (member.key == key) found = &member.value;
  return found;
}

nlohmann::json Value::to_json() const {
  switch (kind_) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return boolean_;
    case Kind::Integer:
      // The dereference holds because as_i64 has a result for every negative integer the parser
      // stores.
      if (negative_) return *as_i64();
      return magnitude_;
    case Kind::Float: return number_;
    case Kind::String: return string_;
    case Kind::Array: {
      // Starting from array() keeps an empty list a list; a default-constructed json would be
      // null.
      auto array = nlohmann::json::array();
      for (const auto& item : items_) array.push_back(item.to_json());
      return array;
    }
    case Kind::Object: {
      auto object = nlohmann::json::object();
      // operator[] overwrites an existing key, so copying in written order leaves the last
      // duplicate.
      for (const auto& member : members_) object[member.key] = member.value.to_json();
      return object;
    }
  }
  return nullptr;
}

}  // namespace torvek::json
