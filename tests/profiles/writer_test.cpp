/*
 * Pins the exact text written for profiles, in the indented file form and the compact form, along
 * with the timestamp format both rely on. Profiles are built in memory, serialized and compared
 * byte for byte, so a change in key order, spacing or escaping fails here. The pretty text is also
 * loaded again and must equal the document it came from.
 */
#include <gtest/gtest.h>

#include "core/json_text.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/utc_time.hpp"

namespace torvek {
namespace {

using namespace std::chrono;

UtcTime at(std::string_view text) {
  // A bad literal is recorded as a failure but does not stop the test; the epoch stands in for the
  // time.
  auto time = parse_rfc3339(text);
  EXPECT_TRUE(time.ok()) << text;
  return time.value_or(UtcTime{});
}

ServerProfile full_profile() {
  ServerProfile p;
  p.id = "p1";
  p.label = "서버 \"하나\"";
  p.host = "example.com";
  p.port = 8443;
  p.use_tls = true;
  p.trust_mode = TrustMode::Pinned;
  p.cert_sha256 = std::string(64, 'a');
  p.tags = {"prod", "서울"};
  // The three times need no fraction, three digits and six digits; the bare profile below adds the
  // nine-digit case.
  p.created_at = at("2024-05-06T00:00:00Z");
  p.updated_at = at("2024-05-06T00:00:00.123Z");
  p.last_seen_at = at("2024-05-07T01:02:03.000004Z");
  p.last_status = "connected";
  return p;
}

TEST(ProfilesWriter, EmptyDocumentIsFourLinesWithoutFinalBreak) {
  EXPECT_EQ(profiles_file_text(ProfilesFile{}), "{\n  \"profiles\": [],\n  \"active_id\": null\n}");
}

TEST(ProfilesWriter, PrettyFileBytes) {
  ServerProfile p = full_profile();
  // Fields left unset show how defaults are written: absent optionals become null, while empty
  // strings and tags stay "" and [].
  ServerProfile bare;
  bare.id = "p2";
  bare.created_at = bare.updated_at = at("1999-12-31T23:59:59.999999999Z");
  const ProfilesFile file{{p, bare}, "p1"};
  EXPECT_EQ(profiles_file_text(file), R"({
  "profiles": [
    {
      "id": "p1",
      "label": "서버 \"하나\"",
      "host": "example.com",
      "port": 8443,
      "useTls": true,
      "trustMode": "Pinned",
      "certSha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "tags": [
        "prod",
        "서울"
      ],
      "createdAt": "2024-05-06T00:00:00Z",
      "updatedAt": "2024-05-06T00:00:00.123Z",
      "lastSeenAt": "2024-05-07T01:02:03.000004Z",
      "lastStatus": "connected"
    },
    {
      "id": "p2",
      "label": "",
      "host": "",
      "port": 0,
      "useTls": false,
      "trustMode": "Strict",
      "certSha256": null,
      "tags": [],
      "createdAt": "1999-12-31T23:59:59.999999999Z",
      "updatedAt": "1999-12-31T23:59:59.999999999Z",
      "lastSeenAt": null,
      "lastStatus": null
    }
  ],
  "active_id": "p1"
})");

  // The file reads back as the same document.
  auto loaded = load_profiles_file(profiles_file_text(file));
  // Stops the test here on a failed load, since the next line dereferences the result.
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  EXPECT_EQ(*loaded, file);
}

TEST(ProfilesWriter, CompactFormEscapesByTheStandardRules) {
  ServerProfile p;
  p.id = "id";
  // Quotes, backslashes and control characters below 0x20 are escaped; 0x7f, the slash and
  // non-ASCII letters pass through unchanged.
  p.label = "\"\\\b\t\n\f\r\x01\x1f\x7f/é한";
  p.host = "h";
  p.port = 1;
  p.trust_mode = TrustMode::AcceptInvalid;
  // A present but empty fingerprint must come out as "", distinct from the null of an absent one.
  p.cert_sha256 = "";
  EXPECT_EQ(compact_json(profile_to_json(p)),
            "{\"id\":\"id\",\"label\":\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/é한\","
            "\"host\":\"h\",\"port\":1,\"useTls\":false,\"trustMode\":\"AcceptInvalid\","
            "\"certSha256\":\"\",\"tags\":[],\"createdAt\":\"1970-01-01T00:00:00Z\","
            "\"updatedAt\":\"1970-01-01T00:00:00Z\",\"lastSeenAt\":null,\"lastStatus\":null}");
}

TEST(ProfilesWriter, TimestampsUseTheFewestExactFractionDigits) {
  const UtcTime base = at("2024-02-29T12:34:56Z");
  struct Case {
    // Digits come in groups of three: 120 ms gives .120, not .12, and 123456700 ns needs all nine.
    nanoseconds offset;
    std::string_view text;
  } cases[] = {
      {0ns, "2024-02-29T12:34:56Z"},           {120ms, "2024-02-29T12:34:56.120Z"},
      {5us, "2024-02-29T12:34:56.000005Z"},    {123456700ns, "2024-02-29T12:34:56.123456700Z"},
      {1ns, "2024-02-29T12:34:56.000000001Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(base + c.offset), c.text);
  // Before the epoch the seconds must round down: -1 ns is second -1 plus 999999999 ns, not second
  // 0 with a negative fraction.
  EXPECT_EQ(format_rfc3339(UtcTime{} - 1ns), "1969-12-31T23:59:59.999999999Z");
}

}  // namespace
}  // namespace torvek
