// The decoders of the values that the JSON reader gives (core/json_reader.hpp)
// into the program's records, with the program's fixed failure messages
// ("missing field `{}`", "invalid type: {}, expected {}", ...), each at the
// line and column of the value it concerns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace torvek::json {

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
