/*
 * Checks the rules that turn a server profile, a poll reply or a fleet status into the exact text
 * or value the pool works with. The tests hand values straight to free functions, so they share no
 * state and need no server. Poll replies in the tables are written as JSON text and parsed first,
 * because the number type the parser picks decides some of the results.
 */
#include <gtest/gtest.h>

#include "core/json_text.hpp"
#include "pool/fleet_status.hpp"
#include "pool/pool_rules.hpp"

namespace torvek {
namespace {

using nlohmann::json;

TEST(PoolRules, ConnectionKey) {
  ServerProfile profile;
  profile.host = "10.0.0.5";
  profile.port = 8443;
  profile.label = "ignored";
  profile.tags = {"ignored"};
  EXPECT_EQ(connection_key(profile), "10.0.0.5|8443|false|strict|");
  // The host enters the key untrimmed and the fingerprint keeps its colons and letter case, so two
  // spellings of one server give two keys.
  profile.host = " Host ";
  profile.use_tls = true;
  profile.trust_mode = TrustMode::Pinned;
  profile.cert_sha256 = "AB:cd";
  EXPECT_EQ(connection_key(profile), " Host |8443|true|pinned|AB:cd");
  profile.trust_mode = TrustMode::AcceptInvalid;
  profile.cert_sha256 = "";
  EXPECT_EQ(connection_key(profile), " Host |8443|true|accept|");
}

TEST(PoolRules, ReadOnlyPairs) {
  EXPECT_TRUE(is_read_only("blacklist", "list"));
  EXPECT_TRUE(is_read_only("network", "firewall.ports"));
  EXPECT_FALSE(is_read_only("whitelist", "add"));
  EXPECT_FALSE(is_read_only("Log", "audit"));
  EXPECT_FALSE(is_read_only("backup", "create"));
}

TEST(PoolRules, PollReadings) {
  EXPECT_EQ(self_ip_from(json{{"ip", "1.2.3.4"}}), "1.2.3.4");
  EXPECT_EQ(self_ip_from(json{{"ip", 5}}), std::nullopt);
  EXPECT_EQ(self_ip_from(json("1.2.3.4")), std::nullopt);

  // A string under `current` wins, then one under `version`; otherwise the whole reply becomes the
  // text. A `current` of the wrong type does not fall through: `{"current":3,"version":"x"}` comes
  // back whole.
  struct Case {
    const char* reply;
    const char* version;
  } versions[] = {
      {R"({"current":"1.2.0","version":"x"})", "1.2.0"},
      {R"({"version":"0.9"})", "0.9"},
      {R"("1.0")", R"("1.0")"},
      {R"({"current":3,"version":"x"})", R"({"current":3,"version":"x"})"},
      {R"({"other":1})", R"({"other":1})"},
      {"null", "null"},
  };
  for (const auto& c : versions)
    EXPECT_EQ(version_from(json::parse(c.reply)), c.version) << c.reply;

  // Only a JSON integer that fits a signed 64-bit value counts: 1e9 and 1700000000.0 parse as
  // floating point, and 9223372036854775808 is one past the largest.
  struct TimeCase {
    const char* reply;
    std::optional<std::int64_t> time;
  } times[] = {
      {R"({"time":1700000000})", 1700000000},
      {R"({"time":-5})", -5},
      {R"({"time":1700000000.0})", std::nullopt},
      {R"({"time":1e9})", std::nullopt},
      {R"({"time":"1700000000"})", std::nullopt},
      {R"({"time":9223372036854775808})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : times) EXPECT_EQ(server_time_from(json::parse(c.reply)), c.time) << c.reply;
}

TEST(FleetStatus, JsonForm) {
  FleetStatus status{"p1", ConnState::Connected, std::nullopt, "1.0", "1.2.3.4", 5, 6};
  EXPECT_EQ(
      to_json(status),
      R"({"profileId":"p1","state":"Connected","error":null,"version":"1.0","selfIp":"1.2.3.4","serverTime":5,"lastOkAt":6})");
  // The four empty braces are optionals without a value; each must still appear in the text, as
  // null.
  FleetStatus error{"p2", ConnState::Error, "연결 실패: x", {}, {}, {}, {}};
  EXPECT_EQ(
      compact_json(statuses_to_json({status, error})),
      "[" + to_json(status) +
          R"(,{"profileId":"p2","state":"Error","error":"연결 실패: x","version":null,"selfIp":null,"serverTime":null,"lastOkAt":null}])");
  EXPECT_EQ(compact_json(statuses_to_json({})), "[]");
}

}  // namespace
}  // namespace torvek
