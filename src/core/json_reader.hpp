// The program's JSON reader: one JSON text into a tree of values.
//
// General-purpose JSON libraries collapse duplicate keys and forget where a
// value stood, so the profile file and the commands' arguments are read with
// this small reader instead: it keeps every member of an object in written
// order (duplicates included) with the position of each value, so that the
// decoders (core/json_decode.hpp) can name the line and column of a failure.
//
// Positions: lines count from 1; the column is the 1-based byte offset in its
// line of the byte the error concerns (for a value: its last byte; for end of
// input: the last byte read, 0 on an empty line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

}  // namespace torvek::json
