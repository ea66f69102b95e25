/*
 * Turns parsed JSON values into typed results, or into an error with a message and a position. The
 * small builders word the errors; the basic decoders check a value's kind before reading it, and
 * the list and optional decoders build on them. decode_record walks an object or array and hands
 * each value to the caller's field decoders, which write into the caller's record themselves. The
 * first error ends the work, so after a failed decode_record the record may be partly filled.
 */
#include "core/json_decode.hpp"

#include <charconv>
#include <limits>

#include "core/json_text.hpp"

namespace torvek::json {

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.boolean() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Integer: return "integer `" + value.string() + "`";
    case Value::Kind::Float: {
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.number());
      std::string text(buffer, ec == std::errc() ? end : buffer);
      // A whole float can print without a fraction, so 2 becomes `2.0` and is not mistaken for an
      // integer. Text such as `2.5` or `1e+30` stays as it is, and the `n` in the set keeps `inf`
      // and `nan` from gaining a `.0`.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Value::Kind::String: return "string " + json_quoted(value.string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

// The position is the end of the value, not its start.
JsonError invalid_type(const Value& value, std::string_view expected) {
  return {"invalid type: " + describe(value) + ", expected " + std::string(expected), value.end()};
}

JsonError invalid_value(const Value& value, std::string_view expected) {
  return {"invalid value: " + describe(value) + ", expected " + std::string(expected), value.end()};
}

// The position is passed in because a bare length carries none.
JsonError invalid_length(std::size_t length, std::string_view expected, Position at) {
  return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected), at};
}

JsonError missing_field(std::string_view field, Position at) {
  return {"missing field `" + std::string(field) + "`", at};
}

JsonError duplicate_field(std::string_view field, Position at) {
  return {"duplicate field `" + std::string(field) + "`", at};
}

// The wording follows the number of variants: two give "`a` or `b`", three give "one of `a`, `b`,
// `c`".
JsonError unknown_variant(std::string_view name, std::span<const std::string_view> variants,
                          Position at) {
  std::string expected;
  if (variants.empty()) {
    expected = "no variants";
  } else if (variants.size() == 1) {
    expected = "`" + std::string(variants[0]) + "`";
  } else if (variants.size() == 2) {
    expected = "`" + std::string(variants[0]) + "` or `" + std::string(variants[1]) + "`";
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) expected += ", ";
      expected += "`" + std::string(variants[i]) + "`";
    }
  }
  return {"unknown variant `" + std::string(name) + "`, expected " + expected, at};
}

// ---------------------------------------------------------------------------

Decoded<std::string> decode_string(const Value& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.string();
}

Decoded<bool> decode_bool(const Value& value) {
  if (value.kind() != Value::Kind::Bool) return invalid_type(value, "a boolean");
  return value.boolean();
}

namespace {
template <class T>
Decoded<T> decode_unsigned(const Value& value, std::string_view type_name) {
  // The kind decides first, so 5.0 is refused as a type error although it is whole.
  if (value.kind() != Value::Kind::Integer) return invalid_type(value, type_name);
  // The sign is held apart from the magnitude: without the first test -5 would pass as 5. The
  // second keeps the cast from truncating: for u16, 70000 exceeds 65535 and is an invalid value.
  if (value.negative() || value.magnitude() > std::numeric_limits<T>::max())
    return invalid_value(value, type_name);
  return static_cast<T>(value.magnitude());
}
}  // namespace

Decoded<std::uint16_t> decode_u16(const Value& value) {
  return decode_unsigned<std::uint16_t>(value, "u16");
}

Decoded<std::uint64_t> decode_u64(const Value& value) {
  return decode_unsigned<std::uint64_t>(value, "u64");
}

Decoded<std::int64_t> decode_i64(const Value& value) {
  if (value.kind() != Value::Kind::Integer) return invalid_type(value, "i64");
  // An integer that does not fit comes back empty, and is reported as an invalid value rather than
  // an invalid type.
  auto number = value.as_i64();
  if (!number) return invalid_value(value, "i64");
  return *number;
}

Decoded<std::vector<std::string>> decode_string_list(const Value& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> list;
  list.reserve(value.items().size());
  for (const auto& item : value.items()) {
    auto text = decode_string(item);
    // One bad item fails the whole list, and the error describes that item at its own position. An
    // empty array gives an empty list.
    if (!text) return std::move(text).error();
    list.push_back(std::move(text).value());
  }
  return list;
}

Decoded<std::optional<std::string>> decode_optional_string(const Value& value) {
  // An explicit null becomes an empty optional. decode_record runs no decoder for an absent key,
  // so there the target keeps what it held before.
  if (value.is_null()) return std::optional<std::string>{};
  auto text = decode_string(value);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(text).value());
}

Decoded<std::optional<std::uint64_t>> decode_optional_u64(const Value& value) {
  if (value.is_null()) return std::optional<std::uint64_t>{};
  auto number = decode_u64(value);
  if (!number) return std::move(number).error();
  return std::optional<std::uint64_t>(*number);
}

// The result is an index into `variants`, so reordering that span changes what the caller gets for
// the same name.
Decoded<std::size_t> decode_unit_enum(const Value& value, std::string_view enum_name,
                                      std::span<const std::string_view> variants) {
  auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < variants.size(); ++i)
      if (variants[i] == name) return i;
    return std::nullopt;
  };
  if (value.is_string()) {
    if (auto index = index_of(value.string())) return *index;
    return unknown_variant(value.string(), variants, value.end());
  }
  // An object with no member or with several falls through to the invalid type below; the size
  // test also makes front() valid.
  if (value.is_object() && value.members().size() == 1) {
    const Member& member = value.members().front();
    auto index = index_of(member.key);
    // The name is checked before its value, so an unknown key with a non-null value is reported as
    // an unknown variant.
    if (!index) return unknown_variant(member.key, variants, member.key_end);
    if (!member.value.is_null()) return invalid_type(member.value, "unit variant");
    return *index;
  }
  return invalid_type(value, "enum " + std::string(enum_name));
}

std::optional<JsonError> decode_record(const Value& value, std::string_view record_name,
                                       std::span<const FieldDecoder> fields,
                                       std::size_t min_elements) {
  if (value.is_object()) {
    // Runs parallel to `fields`: seen[i] belongs to fields[i]. Object form uses each field's
    // `required` flag and ignores min_elements.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& member : value.members()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != member.key) continue;
        // Checked before decoding, so a repeated key cannot overwrite the value already stored.
        if (seen[i]) return duplicate_field(member.key, member.key_end);
        seen[i] = true;
        if (auto error = fields[i].decode(member.value)) return error;
        break;
      }
    }
    // Runs after all members are decoded, so a bad or repeated member is reported ahead of a
    // missing one.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return missing_field(fields[i].key, value.end());
    return std::nullopt;
  }
  if (value.is_array()) {
    const auto& items = value.items();
    // Array form goes by position and ignores `required`; min_elements alone sets how many must be
    // present. With three fields and a minimum of two, one item stops at i = 1 with an invalid
    // length, while two items stop at i = 2 and leave the third field untouched.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= items.size()) {
        if (i < min_elements)
          return invalid_length(items.size(),
                                "struct " + std::string(record_name) + " with " +
                                    std::to_string(fields.size()) + " elements",
                                value.end());
        break;
      }
      if (auto error = fields[i].decode(items[i])) return error;
    }
    // Surplus items are noticed only after the known fields are decoded, so a bad item among those
    // is reported first, and the record is already filled when this error returns.
    if (items.size() > fields.size())
      return invalid_length(items.size(), "fewer elements in array", value.end());
    return std::nullopt;
  }
  return invalid_type(value, "struct " + std::string(record_name));
}

}  // namespace torvek::json
