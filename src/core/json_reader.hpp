// The program's JSON reader and decoder.
//
// General-purpose JSON libraries collapse duplicate keys and forget where a
// value stood, so the profile file and the commands' arguments are read with
// this small reader instead: it keeps every member of an object in written
// order (duplicates included) with the position of each value, and the
// decoders below report failures with the program's fixed messages
// ("missing field `{}`", "invalid type: {}, expected {}", ...) and the line
// and column at which the reader noticed them.
//
// Positions: lines count from 1; the column is the 1-based byte offset in its
// line of the byte the error concerns (for a value: its last byte; for end of
// input: the last byte read, 0 on an empty line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace torvek::json {

struct Position {
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct JsonError {
  std::string message;
  Position position;

  // "{message} at line {} column {}", or the message alone without a position.
  std::string text() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

struct Member;

// One parsed JSON value with its position in the text.
class Value {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }

  bool boolean() const noexcept { return boolean_; }
  // Integers written without fraction or exponent that fit 64 bits.
  bool negative() const noexcept { return negative_; }
  std::uint64_t magnitude() const noexcept { return magnitude_; }
  std::optional<std::int64_t> as_i64() const noexcept;
  std::optional<std::uint64_t> as_u64() const noexcept;
  double number() const noexcept { return number_; }
  const std::string& string() const noexcept { return string_; }
  const std::vector<Value>& items() const noexcept { return items_; }
  const std::vector<Member>& members() const noexcept { return members_; }

  // The last member with this key (as a map would keep it), or nullptr.
  const Value* find(std::string_view key) const noexcept;

  Position begin() const noexcept { return begin_; }
  Position end() const noexcept { return end_; }

  // A free-form copy (object keys sorted, the last duplicate wins).
  nlohmann::json to_json() const;

 private:
  friend class Parser;
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;
  double number_ = 0;
  std::string string_;  // string content, or a number's literal text
  std::vector<Value> items_;
  std::vector<Member> members_;
  Position begin_, end_;
};

struct Member {
  std::string key;
  Position key_end;
  Value value;
};

// Reads exactly one JSON value; only space, tab, line feed and carriage
// return may stand around it.
Result<Value, JsonError> parse(std::string_view text);

// ---------------------------------------------------------------------------
// Failure messages.

// How a value is named in "invalid type" messages: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"a\"", "sequence", "map".
std::string describe(const Value& value);

JsonError invalid_type(const Value& value, std::string_view expected);
JsonError invalid_value(const Value& value, std::string_view expected);
JsonError invalid_length(std::size_t length, std::string_view expected, Position at);
JsonError missing_field(std::string_view field, Position at);
JsonError duplicate_field(std::string_view field, Position at);
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> variants,
                          Position at);

// ---------------------------------------------------------------------------
// Decoders of the basic types.

template <class T>
using Decoded = Result<T, JsonError>;

Decoded<std::string> decode_string(const Value& value);
Decoded<bool> decode_bool(const Value& value);
Decoded<std::uint16_t> decode_u16(const Value& value);
Decoded<std::uint64_t> decode_u64(const Value& value);
Decoded<std::int64_t> decode_i64(const Value& value);
Decoded<std::vector<std::string>> decode_string_list(const Value& value);
Decoded<std::optional<std::string>> decode_optional_string(const Value& value);
Decoded<std::optional<std::uint64_t>> decode_optional_u64(const Value& value);

// A unit-only enumeration: the exact name as a string, or an object whose one
// key is the name and whose value is null.
Decoded<std::size_t> decode_unit_enum(const Value& value, std::string_view enum_name,
                                      std::span<const std::string_view> variants);

// ---------------------------------------------------------------------------
// Records: an object with named fields, or an array of the fields in order.

struct FieldDecoder {
  std::string_view key;
  bool required;
  // Decodes the field's value into the caller's record; an error ends decoding.
  std::function<std::optional<JsonError>(const Value&)> decode;
};

// Object form: members in written order; a known key twice is refused, other
// keys are skipped; the first missing required field (in field order) is
// reported at the closing brace. Array form: the fields in order; fewer than
// `min_elements` or more than all fields are refused. Any other value is an
// invalid type naming "struct {record_name}".
std::optional<JsonError> decode_record(const Value& value, std::string_view record_name,
                                       std::span<const FieldDecoder> fields,
                                       std::size_t min_elements);

// Stores a decoded value into `target`, or returns its error.
template <class T>
std::optional<JsonError> assign(T& target, Decoded<T> decoded) {
  if (!decoded) return std::move(decoded).error();
  target = std::move(decoded).value();
  return std::nullopt;
}

}  // namespace torvek::json
