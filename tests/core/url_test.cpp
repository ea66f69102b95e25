// The URL parser of the server connection, the download and the form's host check.
#include "core/url.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace torvek {
namespace {

// Hosts are compared in their normal form: lower case, IPv6 shortened and in brackets, other
// scripts in Punycode. In 0x7f.1 the first part is 127 and the last one fills the other three
// bytes, which gives 127.0.0.1.
TEST(Url, ParserFollowsTheUrlStandard) {
  struct Case {
    const char* text;
    const char* host;  // null: fails with `error`
    // Empty when the URL names its scheme's default port, 80 for ws and 443 for wss. wss with 080
    // keeps 80, since that is not the default of wss.
    std::optional<std::uint16_t> port;
    const char* error = "";
  };
  const std::vector<Case> cases = {
      {"wss://10.0.0.5:9443/ws/desktop", "10.0.0.5", 9443},
      {"ws://[FE80:0:0::1]:9443/ws/desktop", "[fe80::1]", 9443},
      {"ws://Panel.EXAMPLE:80/ws/desktop", "panel.example", std::nullopt},
      {"wss://panel.example:443/ws/desktop", "panel.example", std::nullopt},
      {"wss://panel.example:080/ws/desktop", "panel.example", 80},
      {"ws://0x7f.1:1/ws/desktop", "127.0.0.1", 1},
      {"ws://b%C3%BCcher.example:1/ws/desktop", "xn--bcher-kva.example", 1},
      {"ws://bücher.example:1/ws/desktop", "xn--bcher-kva.example", 1},
      {"ws://:9443/ws/desktop", nullptr, std::nullopt, "empty host"},
      {"ws://[fe80::zz]:1/ws/desktop", nullptr, std::nullopt, "invalid IPv6 address"},
      {"ws://[fe80::1:1/ws/desktop", nullptr, std::nullopt, "invalid IPv6 address"},
      {"ws://host:99999/ws/desktop", nullptr, std::nullopt, "invalid port number"},
      {"ws://[host:8080]:1/ws/desktop", nullptr, std::nullopt, "invalid IPv6 address"},
      {"ws://256.1.1.1:1/ws/desktop", nullptr, std::nullopt, "invalid IPv4 address"},
      {"ws://a b:1/ws/desktop", nullptr, std::nullopt, "invalid domain character"},
      {"ws://a<b:1/ws/desktop", nullptr, std::nullopt, "invalid domain character"},
      {"//host:1/", nullptr, std::nullopt, "relative URL without a base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    if (!c.host) {
      ASSERT_FALSE(url.ok());
      EXPECT_EQ(url.error().text, c.error);
      // A failed parse has no URL to look at, so the checks below are skipped.
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error().text;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, "/ws/desktop");
  }

  auto v6 = parse_url("ws://[::1]:8443/ws/desktop?x=1#frag");
  ASSERT_TRUE(v6.ok());
  EXPECT_TRUE(v6->host_is_ip);
  // The brackets belong to the URL's spelling: authority() keeps them and bare_host() drops them.
  EXPECT_EQ(v6->bare_host(), "::1");
  EXPECT_EQ(v6->authority(), "[::1]:8443");
  // The query is part of what is sent to the server; the fragment is not.
  EXPECT_EQ(v6->target, "/ws/desktop?x=1");
  EXPECT_EQ(v6->port_or_default(), 8443);
  auto name = parse_url("wss://panel.example:443/ws/desktop");
  ASSERT_TRUE(name.ok());
  EXPECT_FALSE(name->host_is_ip);
  // The default port was dropped in parsing, so it is absent from authority() and text(), and
  // port_or_default() supplies it again from the scheme.
  EXPECT_EQ(name->authority(), "panel.example");
  EXPECT_EQ(name->port_or_default(), 443);
  EXPECT_EQ(name->text(), "wss://panel.example/ws/desktop");
}

// Blanks, controls, DEL and non-ASCII bytes of the path and the query are
// sent percent-encoded, as the URL standard writes them; what is encoded
// already stays, and the written URL reads back the same.
TEST(Url, PathAndQueryArePercentEncoded) {
  using namespace std::string_view_literals;
  // These are string views because some texts hold a NUL, at which a plain C string would end.
  struct Case {
    std::string_view text;
    std::string_view target;
  };
  // Path and query have different sets: the path encodes the backtick and braces, the query leaves
  // them but encodes the apostrophe. %zz stays although it is no valid escape, and a backslash
  // counts as a slash. In the case ending in "#", that sign keeps the blank and the control before
  // it from being trimmed as the end of the input.
  const std::vector<Case> cases = {
      {"ws://h/a b/c"sv, "/a%20b/c"sv},
      {"ws://h/a\0b\x01\x7F"sv, "/a%00b%01%7F"sv},
      {"ws://h/\xC3\xA9\"<>`{}"sv, "/%C3%A9%22%3C%3E%60%7B%7D"sv},
      {"ws://h/%20%zz?x=%41"sv, "/%20%zz?x=%41"sv},
      {"ws://h/p?a b'c\0\x7F`{}#frag ment"sv, "/p?a%20b%27c%00%7F`{}"sv},
      {"ws://h/p?q \x01#"sv, "/p?q%20%01"sv},
      {"ws://h\\a\\b c"sv, "/a/b%20c"sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto url = parse_url(c.text);
    ASSERT_TRUE(url.ok()) << url.error().text;
    EXPECT_EQ(url->target, c.target);
    // Reading the written URL again must change nothing: a second encoding would turn %20 into
    // %2520.
    auto again = parse_url(url->text());
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_EQ(again->target, url->target);
  }
}

}  // namespace
}  // namespace torvek
