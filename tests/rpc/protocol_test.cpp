// The protocol rules without I/O: frames, replies, time-outs, the endpoint
// URL and the pin.
#include <gtest/gtest.h>

#include <limits>

#include "core/json_limits.hpp"
#include "net/fingerprint.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/server_url.hpp"
#include "rpc/protocol.hpp"

namespace torvek {
namespace {

using Json = nlohmann::json;

TEST(RequestFrame, IsCompactWithSortedKeysAtEveryDepth) {
  // Empty params are still written, as {}, not left out.
  EXPECT_EQ(write_request_frame(1, "ping", Json::object()),
            R"({"id":1,"method":"ping","params":{}})");

  // Keys are out of order at the top, in a nested object and in an object inside an array. Sorting
  // is by bytes, so the Hangul key, whose UTF-8 starts above ASCII, comes after "zeta".
  const Json args = Json::parse(R"({"zeta": 1, "alpha": {"y": [ {"k2": 2, "k1": 1} ], "b": null},
                                   "메모": "한글 그대로"})");
  // The id is 2^64 - 1, the largest a uint64 holds; passed through a signed type it would be
  // written as -1.
  EXPECT_EQ(write_request_frame(18446744073709551615ull, "call",
                                call_params("firewall", "port_add", args)),
            "{\"id\":18446744073709551615,\"method\":\"call\",\"params\":{\"args\":"
            "{\"alpha\":{\"b\":null,\"y\":[{\"k1\":1,\"k2\":2}]},\"zeta\":1,"
            "\"메모\":\"한글 그대로\"},\"domain\":\"firewall\",\"op\":\"port_add\"}}");

  // args passes unchanged whatever its type.
  EXPECT_EQ(call_params("d", "o", Json::array({3, 1})).dump(),
            R"({"args":[3,1],"domain":"d","op":"o"})");
}

// Only the boolean false in "ok" makes a reply a failure: the string "false", the number 0 and a
// missing "ok" all count as success. A failure whose "error" is missing or not a string gets the
// generic text, while an empty string is kept as it is. Certain texts turn the failure from an rpc
// error into a connect error.
TEST(Reply, Interpretation) {
  struct Case {
    const char* reply;
    std::optional<AppError> error;
    // Compared only when no error is expected; the failing cases fill it with null.
    Json value;
  };
  // Without a "result" key the whole reply is the value, id included. A "result" that is present
  // but null gives null instead.
  const Json whole_ok = Json::parse(R"({"id":4,"ok":true,"extra":[1]})");
  const std::vector<Case> cases = {
      {R"({"id":1,"ok":false,"error":"방화벽 규칙이 없습니다"})",
       AppError::rpc("방화벽 규칙이 없습니다"), nullptr},
      {R"({"id":1,"ok":false})", AppError::rpc("알 수 없는 오류"), nullptr},
      {R"({"id":1,"ok":false,"error":42})", AppError::rpc("알 수 없는 오류"), nullptr},
      {R"({"id":1,"ok":false,"error":""})", AppError::rpc(""), nullptr},
      {R"({"id":1,"ok":false,"error":"서버와 연결이 끊겼습니다"})",
       AppError::connect("서버와 연결이 끊겼습니다"), nullptr},
      {R"({"id":1,"ok":false,"error":"세션이 종료되어 다시 로그인하세요"})",
       AppError::connect("세션이 종료되어 다시 로그인하세요"), nullptr},
      {R"({"id":1,"ok":"false","result":7})", std::nullopt, 7},
      {R"({"id":1,"ok":0,"result":"zero"})", std::nullopt, "zero"},
      {R"({"id":1,"ok":true,"result":null})", std::nullopt, nullptr},
      {R"({"id":1,"result":{"a":1}})", std::nullopt, Json{{"a", 1}}},
      {R"({"id":4,"ok":true,"extra":[1]})", std::nullopt, whole_ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto result = interpret_reply(Json::parse(c.reply));
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().debug();
      EXPECT_EQ(*result, c.value);
    }
  }
  // The cases above compare error objects; this one checks the text shown, where a connect error
  // gains its prefix. The reply needs no id to be interpreted.
  EXPECT_EQ(interpret_reply(Json::parse(R"({"ok":false,"error":"세션이 종료"})")).error().text(),
            "연결 실패: 세션이 종료");
}

TEST(Reply, ConnectionErrorTexts) {
  // The wording is matched inside a longer text too, as the "error: " case shows, but a near
  // synonym such as "연결 끊김" does not count.
  EXPECT_TRUE(is_connection_error("연결이 끊겼습니다"));
  EXPECT_TRUE(is_connection_error("error: 세션이 종료됨"));
  EXPECT_FALSE(is_connection_error("연결 끊김"));
  EXPECT_FALSE(is_connection_error(""));
}

TEST(Reply, RoutingNeedsAnObjectWithANonNegativeIntegerId) {
  // A reply whose result is `levels` arrays deep: the frame is one deeper.
  auto nested = [](std::size_t levels) {
    // The enclosing object adds one level: max_depth - 1 arrays make a frame exactly max_depth
    // deep, which is accepted, and one more array is refused.
    return R"({"id":5,"ok":true,"result":)" + std::string(levels, '[') + std::string(levels, ']') +
           "}";
  };
  // The id must be written as an integer: 1.0 and 1e0 equal 1 but parse as floating point, and
  // 2^64 no longer fits an unsigned 64-bit integer. Text that is not valid JSON yields nothing
  // rather than an exception.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {R"({"id":3,"ok":true})", 3},
      {R"(  {"result":1, "id":0} )", 0},
      {R"({"id":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
      {R"({"id":18446744073709551616})", std::nullopt},  // no 64-bit integer
      {R"({"id":"1"})", std::nullopt},
      {R"({"id":1.0})", std::nullopt},
      {R"({"id":1e0})", std::nullopt},
      {R"({"id":-1})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"ok":true})", std::nullopt},
      {R"([{"id":1}])", std::nullopt},
      {R"(7)", std::nullopt},
      {R"({"id":1)", std::nullopt},
      {"not Json", std::nullopt},
      {"", std::nullopt},
      {nested(JsonLimits::max_depth - 1), 5},
      {nested(JsonLimits::max_depth), std::nullopt},
      {nested(100'000), std::nullopt},
  };
  for (const auto& [text, id] : cases) {
    // The deepest case is over 200,000 characters long, so the trace shows only its beginning.
    SCOPED_TRACE(text.substr(0, 80));
    auto routed = route_reply_frame(text);
    // Must stop the test on a mismatch, because routed is dereferenced below whenever an id is
    // expected.
    ASSERT_EQ(routed.has_value(), id.has_value());
    if (id) {
      EXPECT_EQ(routed->id, *id);
      EXPECT_EQ(routed->reply, Json::parse(text));
    }
  }
}

TEST(Reply, TimeoutIsClampedAndNamesTheClampedSeconds) {
  // The default limits are 5 to 1800 seconds, as the calls below show.
  const RequestLimits limits;
  // Zero does not mean "no time-out": it is raised to the minimum like any other small value.
  EXPECT_EQ(clamp_timeout_secs(0, limits), 5u);
  EXPECT_EQ(clamp_timeout_secs(4, limits), 5u);
  EXPECT_EQ(clamp_timeout_secs(30, limits), 30u);
  EXPECT_EQ(clamp_timeout_secs(1800, limits), 1800u);
  EXPECT_EQ(clamp_timeout_secs(3600, limits), 1800u);
  EXPECT_EQ(clamp_timeout_secs(std::numeric_limits<std::uint64_t>::max(), limits), 1800u);
  // The bounds come from the limits passed in: with 1 and 2, zero becomes 1, not 5.
  EXPECT_EQ(clamp_timeout_secs(0, RequestLimits{1, 2}), 1u);
  EXPECT_EQ(reply_timeout_text(1800),
            "응답 시간 초과(1800초). 백업·복원처럼 오래 걸리는 작업은 서버에서 계속 진행 중일 수 "
            "있습니다. 목록을 새로고침해 보세요");
}

TEST(EndpointUrl, HostForUrl) {
  // A colon gets the host bracketed, even in "host:8080", since the port is a field of its own in
  // the profile. Brackets already there are not doubled, and a blank host becomes empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" 10.0.0.5\t", "10.0.0.5"},
      {"fe80::1", "[fe80::1]"},
      {"[fe80::1]", "[fe80::1]"},
      {"\u3000panel.example\u00a0", "panel.example"},  // ideographic and no-break spaces
      {"  ", ""},
      {"", ""},
      {"host:8080", "[host:8080]"},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(host_for_url(host), expected) << host;

  ServerProfile profile;
  profile.host = " 10.0.0.5 ";
  profile.port = 9443;
  profile.use_tls = true;
  EXPECT_EQ(endpoint_url_text(profile), "wss://10.0.0.5:9443/ws/desktop");
  // The port stays 9443 from above; only the host and the scheme change.
  profile.host = "fe80::1";
  profile.use_tls = false;
  EXPECT_EQ(endpoint_url_text(profile), "ws://[fe80::1]:9443/ws/desktop");
}

TEST(Pin, MatchesWithoutRegardToCaseAndNothingElse) {
  // The SHA-256 of "abc" is a published test vector, so the digest is checked against a known
  // answer before the pins are built from it.
  const std::string actual = sha256_hex(std::vector<std::uint8_t>{'a', 'b', 'c'});
  EXPECT_EQ(actual, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string upper = actual;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // check_pin returns the error, so an empty result means that the pin matches.
  EXPECT_FALSE(check_pin(upper, actual).has_value());
  EXPECT_FALSE(check_pin("  " + actual + "\n", actual).has_value());  // trimmed

  auto mismatch = [&](const std::string& pin) {
    return AppError::connect("인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " +
                             pin + ", 실제: " + actual);
  };
  // Builds "ba:78:16:..." with 31 colons, 95 characters in all. This common way of writing a
  // fingerprint is not normalised: it is a mismatch, quoted as given.
  std::string colons;
  for (std::size_t i = 0; i < actual.size(); i += 2) {
    if (i) colons += ':';
    colons += actual.substr(i, 2);
  }
  EXPECT_EQ(check_pin(colons, actual), mismatch(colons));
  // 63 digits, the first one missing: matching the tail is not enough.
  EXPECT_EQ(check_pin(actual.substr(1), actual), mismatch(actual.substr(1)));
  EXPECT_EQ(check_pin(std::nullopt, actual),
            AppError::connect("인증서 고정 모드인데 지문이 저장되어 있지 않습니다"));
  // A pin of white space is trimmed to nothing and then treated as no pin, not as a mismatch.
  EXPECT_EQ(check_pin(" \t", actual),
            AppError::connect("인증서 고정 모드인데 지문이 저장되어 있지 않습니다"));
}

}  // namespace
}  // namespace torvek
