/*
 * Checks which profile documents and timestamps the reader accepts, and the exact message and
 * position it gives for those it refuses. The refusal rows wrap one profile in a small document,
 * often after swapping a single piece of its text, and compare the load error as a string. The
 * acceptance test inspects the loaded fields instead. Timestamps are parsed directly and formatted
 * again, so one comparison covers both the offset arithmetic and the fraction.
 */
#include <gtest/gtest.h>

#include "core/app_error.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/utc_time.hpp"

namespace torvek {
namespace {

// One profile per line, so that positions read easily: line 2 is the profile.
std::string document(std::string_view profile) {
  return "{\"profiles\": [\n" + std::string(profile) + "\n], \"active_id\": \"a\"}";
}

// Expected columns are counted in this text, so changing its spacing or key order moves them. The
// value of `port` stands at column 48, for example.
constexpr std::string_view kProfile =
    R"({"id": "a", "label": "L", "host": "h", "port": 1, "useTls": true, "trustMode": "Strict", )"
    R"("createdAt": "2024-01-02T03:04:05Z", "updatedAt": "2024-01-02T03:04:05Z"})";

// kProfile with one piece of text replaced.
std::string profile_with(std::string_view from, std::string_view to) {
  std::string text(kProfile);
  const auto at = text.find(from);
  // The function returns a string, so a fatal assertion cannot be used here. If `from` is missing,
  // the replace below throws std::out_of_range, and the test cannot go on with an unchanged
  // profile.
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text;
}

std::string load_error(const std::string& text) {
  auto loaded = load_profiles_file(text);
  // An accepted document gives an empty string, which matches no expected message, so a row that
  // wrongly loads fails the comparison.
  if (loaded) return "";
  return AppError::from_json_error(loaded.error()).detail();
}

TEST(ProfilesReader, RefusesWithExactMessageAndPosition) {
  struct Case {
    std::string text;
    std::string_view error;
  } cases[] = {
      {"\xEF\xBB\xBF" + document(kProfile), "expected value at line 1 column 1"},
      {document(kProfile) + " \t\r\n x", "trailing characters at line 4 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct ProfilesFile at line 1 column 1"},
      {R"({"active_id": null})", "missing field `profiles` at line 1 column 19"},
      {R"({"profiles": [], "profiles": []})", "duplicate field `profiles` at line 1 column 27"},
      {R"({"profiles": {}})", "invalid type: map, expected a sequence at line 1 column 15"},
      {"[]", "invalid length 0, expected struct ProfilesFile with 2 elements at line 1 column 2"},
      {R"([[], null, 1])",
       "invalid length 3, expected fewer elements in array at line 1 column 13"},
      // Required keys are reported in their fixed order, the first one only.
      {document(R"({"port": 1, "label": "L"})"), "missing field `id` at line 2 column 25"},
      {document(profile_with(R"("trustMode": "Strict", )", "")),
       "missing field `trustMode` at line 2 column 139"},
      {document(profile_with(R"("port": 1)", R"("port": 1, "port": 2)")),
       "duplicate field `port` at line 2 column 56"},
      {document(profile_with(R"("host": "h", )", R"("tags": null, "host": "h", )")),
       "invalid type: null, expected a sequence at line 2 column 38"},
      {document(profile_with(R"("Strict")", R"("strict")")),
       "unknown variant `strict`, expected one of `Strict`, `Pinned`, `AcceptInvalid` at line 2 "
       "column 87"},
      {document(profile_with(R"("port": 1)", R"("port": -1)")),
       "invalid value: integer `-1`, expected u16 at line 2 column 49"},
      {document(profile_with(R"("port": 1)", R"("port": 65536)")),
       "invalid value: integer `65536`, expected u16 at line 2 column 52"},
      {document(profile_with(R"("port": 1)", R"("port": 1.0)")),
       "invalid type: floating point `1.0`, expected u16 at line 2 column 50"},
      {document(profile_with(R"("useTls": true)", R"("useTls": "yes")")),
       "invalid type: string \"yes\", expected a boolean at line 2 column 65"},
      {document(profile_with(R"("createdAt": "2024-01-02T03:04:05Z")", R"("createdAt": 5)")),
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 2 "
       "column 103"},
      {document(profile_with(R"(2024-01-02T03:04:05Z", "updatedAt)",
                             R"(2024-01-02T03:04Z", "updatedAt)")),
       "input contains invalid characters at line 2 column 121"},
      {document("7"),
       "invalid type: integer `7`, expected struct ServerProfile at line 2 column 1"},
      {document(R"(["a", "L", "h", 1, true, "Strict", null, [], "2024-01-02T03:04:05Z"])"),
       "invalid length 9, expected struct ServerProfile with 12 elements at line 2 column 68"},
      {document(R"(["a", "L", "h", 1, true, "Strict", null, [], "2024-01-02T03:04:05Z", )"
                R"("2024-01-02T03:04:05Z", null, null, 0])"),
       "invalid length 13, expected fewer elements in array at line 2 column 107"},
  };
  // Columns count from 1 and name the last character read. With `port` at column 48, `-1` is
  // reported at 49 and `65536` at 52, while a repeated `port` key is reported at 56, its closing
  // quote. Empty input has read nothing, hence column 0.
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.error) << c.text;
}

TEST(ProfilesReader, AcceptsEveryForm) {
  // White space around the document is allowed, and the unknown key `token` is skipped together
  // with its nested object and array.
  const std::string text =
      "  \r\n\t" +
      document(profile_with(R"("id": "a", )",
                            R"("id": "a", "token": {"secret": [1, 2]}, "certSha256": "", )")) +
      "\n \t\r\n";
  auto loaded = load_profiles_file(text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  ASSERT_EQ(loaded->profiles.size(), 1u);
  const ServerProfile& p = loaded->profiles[0];
  EXPECT_EQ(p.id, "a");
  EXPECT_EQ(p.port, 1);
  EXPECT_TRUE(p.use_tls);
  EXPECT_EQ(p.cert_sha256, std::optional<std::string>(""));  // present and empty
  // The document has no `tags` and no last-seen key: the first becomes an empty list, the second
  // stays without a value.
  EXPECT_TRUE(p.tags.empty());
  EXPECT_FALSE(p.last_seen_at.has_value());
  EXPECT_EQ(loaded->active_id, std::optional<std::string>("a"));

  // Array forms, the one-key trust mode object, zero port, duplicate ids.
  auto arrays = load_profiles_file(
      R"([[["x", "", "", 0, false, {"Pinned": null}, null, ["t"], "2024-01-02T03:04:05Z", )"
      R"("2024-01-02T03:04:05Z"], {"id": "x", "label": "", "host": "", "port": 0, "useTls": false, )"
      R"("trustMode": "AcceptInvalid", "createdAt": "2024-01-02T03:04:05Z", )"
      R"("updatedAt": "2024-01-02T03:04:05Z", "lastSeenAt": null, "lastStatus": "error"}]])");
  // The first profile is an array of ten elements: the two last-seen fields at the end may be left
  // out, although the refusal message speaks of 12. The second is an object, so both forms can
  // stand in one list.
  ASSERT_TRUE(arrays.ok()) << arrays.error().text();
  ASSERT_EQ(arrays->profiles.size(), 2u);
  EXPECT_EQ(arrays->profiles[0].trust_mode, TrustMode::Pinned);
  EXPECT_EQ(arrays->profiles[0].tags, std::vector<std::string>{"t"});
  EXPECT_EQ(arrays->profiles[1].trust_mode, TrustMode::AcceptInvalid);
  EXPECT_EQ(arrays->profiles[1].last_status, std::optional<std::string>("error"));
  EXPECT_EQ(arrays->profiles[1].id, "x");
  // The outer array holds only the profile list, and the missing second element reads as no active
  // id.
  EXPECT_FALSE(arrays->active_id.has_value());
}

TEST(ProfilesReader, TimestampsAreReadLenientlyIntoUtc) {
  struct Case {
    std::string_view text;
    std::string_view utc;  // empty: refused with `error`
    // Accepted rows leave this out; refused rows leave `utc` empty and fill this in.
    std::string_view error = "";
  } cases[] = {
      {"2024-05-06 09:00:00+09:00", "2024-05-06T00:00:00Z"},
      {"2024-05-06t09:00:00z", "2024-05-06T09:00:00Z"},
      {"2024-05-06T09:00:00 utc", "2024-05-06T09:00:00Z"},
      {"2024-05-06T09:00:00.5-01:30", "2024-05-06T10:30:00.500Z"},
      {"2024-05-06T09:00:00.1234567891234Z", "2024-05-06T09:00:00.123456789Z"},
      {"2024-05-06T09:00:00+0100", "2024-05-06T08:00:00Z"},
      {"2024-12-31T23:59:59.000001-00:01", "2025-01-01T00:00:59.000001Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z"},
      {"2024-05-06", "", "premature end of input"},
      {"2024-05-06T09:00:00", "", "premature end of input"},
      {"2024-05-06T09:00:00Zx", "", "trailing input"},
      {"2024-05-06X09:00:00Z", "", "input contains invalid characters"},
      {"2024-13-06T09:00:00Z", "", "input is out of range"},
      {"2023-02-29T09:00:00Z", "", "input is out of range"},
      {"2024-05-06T09:00:00+24:00", "", "input is out of range"},
      {"2262-04-12T00:00:00Z", "", "input is out of range"},  // beyond 64-bit nanoseconds
      {"1677-09-22T00:00:00Z", "1677-09-22T00:00:00Z"},
      {"1677-09-21T00:16:43.145224192Z", "1677-09-21T00:16:43.145224192Z"},  // its day is not
  };
  // Offsets are subtracted to reach UTC: 09:00:00.5 at -01:30 becomes 10:30:00.500. Digits after
  // the ninth of a fraction are cut off, and second 60 becomes the last nanosecond of second 59.
  for (const auto& c : cases) {
    auto time = parse_rfc3339(c.text);
    if (c.utc.empty()) {
      // Fatal on purpose: reading the error of a result that holds a time would make no sense, and
      // the same goes for the value below.
      ASSERT_FALSE(time.ok()) << c.text;
      EXPECT_EQ(time.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(time.ok()) << c.text << ": " << time.error();
      // Formatting writes no fraction for whole seconds and otherwise three, six or nine digits in
      // these rows, so `.5` is expected back as `.500`.
      EXPECT_EQ(format_rfc3339(*time), c.utc) << c.text;
    }
  }
}

}  // namespace
}  // namespace torvek
