/*
 * Checks JSON on its way from text to typed values, and the errors met along that way. The reader
 * turns text into a tree whose values remember their kind and position; the decoders then turn
 * that tree into integers, strings, enums and records, and use those positions in their messages.
 * A syntax error therefore comes from parse(), while a wrong type, a missing field or a duplicate
 * one comes later, from a text that parsed well. The last tests cover AppError, which wraps such
 * an error for display. Messages are compared word for word, so a change of wording or column
 * counting fails here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/json_decode.hpp"
#include "core/json_limits.hpp"

namespace torvek::json {
namespace {

// Returns an empty string if the text parsed after all, since error() may not be read then; the
// failure is already recorded and the caller's comparison fails too.
std::string parse_error(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_FALSE(parsed.ok()) << text;
  return parsed ? std::string() : parsed.error().text();
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  ]", "trailing characters at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"1e999", "number out of range at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, KeepsDuplicatesAndPositions) {
  auto value = parse("{\n  \"a\": 1,\n  \"a\": [true, null, \"x\\u00e9\\ud83d\\ude00\"]\n}");
  ASSERT_TRUE(value.ok());
  ASSERT_EQ(value->members().size(), 2u);
  // The closing quote of the second key: two blanks, then "a" in columns 3 to 5. Duplicate-field
  // errors need this position.
  EXPECT_EQ(value->members()[1].key_end, (Position{3, 5}));
  // With a duplicate key, find() gives the last value, here the array and not 1.
  const Value* a = value->find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->is_array());
  EXPECT_EQ(a->items()[2].string(), "x\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(a->begin(), (Position{3, 8}));
  EXPECT_EQ(a->end(), (Position{3, 42}));
  // members() keeps both entries, but the converted object has one "a", with the last value.
  EXPECT_EQ(value->to_json().dump(), R"({"a":[true,null,"xé😀"]})");
}

// Integers stay exact over the whole range of u64 and i64. One above UINT64_MAX turns into a
// Float, and so does 1.0, because it is written with a point.
TEST(JsonReader, NumbersKeepTheirKind) {
  auto value =
      parse("[0, -1, 18446744073709551615, 18446744073709551616, 1.0, -9223372036854775808]");
  ASSERT_TRUE(value.ok());
  const auto& items = value->items();
  EXPECT_EQ(items[0].as_u64(), 0u);
  EXPECT_EQ(items[1].as_i64(), -1);
  EXPECT_EQ(items[2].as_u64(), UINT64_MAX);
  EXPECT_EQ(items[3].kind(), Value::Kind::Float);
  EXPECT_EQ(items[4].kind(), Value::Kind::Float);
  EXPECT_EQ(items[5].as_i64(), INT64_MIN);
}

TEST(JsonReader, DeepNestingIsRefused) {
  const std::size_t limit = JsonLimits::max_depth;
  std::string deep(200, '[');
  // The first bracket over the limit is refused, so the column is limit + 1 however many follow.
  // This needs a limit below 200.
  EXPECT_EQ(parse_error(deep),
            "recursion limit exceeded at line 1 column " + std::to_string(limit + 1));
  EXPECT_TRUE(parse(std::string(limit, '[') + std::string(limit, ']')).ok());
}

// An integer that does not fit is an "invalid value"; another kind, even the whole number 1.0, is
// an "invalid type". The column is the value's last byte: 5 for 70000.
TEST(JsonDecoder, BasicTypeMessages) {
  struct Case {
    std::string_view text;
    // The decoders return different types, so the cases reduce them to an optional error, empty on
    // success, to share one table.
    std::function<std::optional<JsonError>(const Value&)> decode;
    std::string_view error;
  } cases[] = {
      {"70000",
       [](const Value& v) {
         return decode_u16(v) ? std::nullopt : std::optional(decode_u16(v).error());
       },
       "invalid value: integer `70000`, expected u16 at line 1 column 5"},
      {"-1",
       [](const Value& v) {
         return decode_u16(v) ? std::nullopt : std::optional(decode_u16(v).error());
       },
       "invalid value: integer `-1`, expected u16 at line 1 column 2"},
      {"1.0",
       [](const Value& v) {
         return decode_u16(v) ? std::nullopt : std::optional(decode_u16(v).error());
       },
       "invalid type: floating point `1.0`, expected u16 at line 1 column 3"},
      {"5",
       [](const Value& v) {
         return decode_string(v) ? std::nullopt : std::optional(decode_string(v).error());
       },
       "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"\"x\"",
       [](const Value& v) {
         return decode_bool(v) ? std::nullopt : std::optional(decode_bool(v).error());
       },
       "invalid type: string \"x\", expected a boolean at line 1 column 3"},
      {"null",
       [](const Value& v) {
         return decode_string_list(v) ? std::nullopt : std::optional(decode_string_list(v).error());
       },
       "invalid type: null, expected a sequence at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value.ok());
    auto error = c.decode(*value);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(error->text(), c.error);
  }
}

// The result is the index into variants, so their order matters to callers. A variant may be a
// plain string or an object with that one key and null as its value. Names are case-sensitive.
TEST(JsonDecoder, UnitEnumForms) {
  constexpr std::string_view variants[] = {"Strict", "Pinned", "AcceptInvalid"};
  auto decode = [&](std::string_view text) {
    auto value = parse(text);
    EXPECT_TRUE(value.ok());
    return decode_unit_enum(*value, "TrustMode", variants);
  };
  EXPECT_EQ(*decode("\"Pinned\""), 1u);
  EXPECT_EQ(*decode("{\"AcceptInvalid\": null}"), 2u);
  EXPECT_EQ(decode("\"strict\"").error().text(),
            "unknown variant `strict`, expected one of `Strict`, `Pinned`, `AcceptInvalid` at line "
            "1 column 8");
  // message leaves out the position, which text() appends.
  EXPECT_EQ(decode("{\"Pinned\": 1}").error().message,
            "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(decode("3").error().message, "invalid type: integer `3`, expected enum TrustMode");
}

struct Pair {
  std::string name;
  std::uint16_t port = 0;
  std::optional<std::string> note;
};

// The table's order is also the order of the array form: ["a", 1] gives name and port. The
// callbacks write straight into out, so after an error it may be partly filled.
std::optional<JsonError> decode_pair(const Value& value, Pair& out) {
  const FieldDecoder fields[] = {
      {"name", true, [&](const Value& v) { return assign(out.name, decode_string(v)); }},
      {"port", true, [&](const Value& v) { return assign(out.port, decode_u16(v)); }},
      {"note", false, [&](const Value& v) { return assign(out.note, decode_optional_string(v)); }},
  };
  return decode_record(value, "Pair", fields, 2);
}

// Keys may come in any order and unknown ones are skipped with whatever they hold. A missing field
// is reported at the object's end, a duplicate at the second key's closing quote: column 20 in
// that case.
TEST(JsonDecoder, RecordForms) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: decodes
  } cases[] = {
      {R"({"port": 1, "name": "a", "extra": [1, {"x": 2}]})", ""},
      {R"(["a", 1])", ""},
      {R"(["a", 1, null])", ""},
      {R"({"port": 1})", "missing field `name` at line 1 column 11"},
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"name": "a", "name": "b", "port": 1})", "duplicate field `name` at line 1 column 20"},
      {R"({"name": 1, "port": 1})",
       "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"(["a"])", "invalid length 1, expected struct Pair with 3 elements at line 1 column 5"},
      {R"(["a", 1, null, 4])",
       "invalid length 4, expected fewer elements in array at line 1 column 17"},
      {R"("a")", "invalid type: string \"a\", expected struct Pair at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value.ok()) << c.text;
    // A new Pair for each case, so that no value is left over from the one before.
    Pair pair;
    auto error = decode_pair(*value, pair);
    if (c.error.empty()) {
      // The streamed part runs only if the check fails, and then error holds a value.
      EXPECT_FALSE(error) << c.text << ": " << error->text();
      EXPECT_EQ(pair.name, "a");
      EXPECT_EQ(pair.port, 1);
    } else {
      ASSERT_TRUE(error) << c.text;
      EXPECT_EQ(error->text(), c.error) << c.text;
    }
  }
}

TEST(AppError, DisplayAndDebugTexts) {
  struct Case {
    AppError error;
    std::string_view text;
    std::string_view debug;
  } cases[] = {
      {AppError::message("그대로"), "그대로", "Message(\"그대로\")"},
      {AppError::connect("x"), "연결 실패: x", "Connect(\"x\")"},
      {AppError::auth("x"), "인증 실패: x", "Auth(\"x\")"},
      {AppError::rpc("x"), "RPC 오류: x", "Rpc(\"x\")"},
      {AppError::profile_not_found(), "프로필을 찾을 수 없습니다", "ProfileNotFound"},
      {AppError::missing_token(), "토큰이 없습니다. 서버를 다시 추가하거나 토큰을 갱신하세요",
       "MissingToken"},
      {AppError::keyring("x"), "키체인 오류: x", "Keyring(\"x\")"},
      {AppError::store("x"), "저장소 오류: x", "Store(\"x\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
    // The serialized form is the display text alone, so its reader cannot see the kind of error.
    EXPECT_EQ(c.error.serialize(), nlohmann::json(std::string(c.text)));
  }
}

// A JSON error becomes a store error. With an empty position, the "at line … column …" part is
// left out.
TEST(AppError, FromJsonError) {
  EXPECT_EQ(AppError::from_json_error({"expected value", {3, 7}}).text(),
            "저장소 오류: expected value at line 3 column 7");
  EXPECT_EQ(AppError::from_json_error({"missing field `id`", {}}).text(),
            "저장소 오류: missing field `id`");
}

}  // namespace
}  // namespace torvek::json
