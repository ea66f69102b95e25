/*
 * Feeds form input to validate_profile_input and compares the exact message that comes back, then
 * checks the two fingerprint helpers on their own. The validate helper flattens each outcome to
 * text, so a row is one comparison with "ok" or a message constant. Since a failure yields a
 * single message, some rows break two rules at once to fix which check wins: required fields
 * before port, and port before host.
 */
#include <gtest/gtest.h>

#include "profiles/validation.hpp"

namespace torvek {
namespace {

constexpr std::string_view kMissing = "라벨과 호스트는 필수입니다";
constexpr std::string_view kPort = "포트는 1~65535 범위여야 합니다";
constexpr std::string_view kNotUrl = "호스트가 URL로 파싱되지 않습니다";
constexpr std::string_view kExtras = "호스트에 경로/쿼리/사용자 정보가 포함되어 있습니다";
constexpr std::string_view kPin =
    "고정 모드에는 인증서 sha256 지문(hex 64자)이 필요합니다. '서버에서 지문 가져오기'로 채우세요";

// A SHA-256 fingerprint as a browser shows it: upper case, colons between bytes.
std::string colon_fingerprint() {
  // Builds 32 pairs joined by 31 colons: 95 characters that hold 64 hex digits.
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i) text += ':';
    text += "A1";
  }
  return text;
}

std::string validate(std::string label, std::string host, std::uint16_t port,
                     TrustMode mode = TrustMode::Strict,
                     std::optional<std::string> fingerprint = std::nullopt, bool tls = true) {
  // The form is filled by position. Label and host share a type, so swapping those two fields in
  // ProfileForm would still compile and mix them up here.
  ProfileForm form{std::move(label), std::move(host), port, tls, mode, std::move(fingerprint), {}};
  auto result = validate_profile_input(form);
  if (result) return "ok";
  EXPECT_TRUE(result.error().is(AppError::Kind::Message));
  return result.error().text();
}

TEST(ProfileValidation, ChecksRunInOrderWithTheirMessages) {
  EXPECT_EQ(validate("   ", "h", 0), kMissing);  // check 1 before check 2
  EXPECT_EQ(validate("L", "\t\u3000\u00a0\n", 80), kMissing);
  EXPECT_EQ(validate("L", "example.com", 0), kPort);
  // With a valid port this host fails as well (see the table below), so the port message shows
  // that the port is checked first.
  EXPECT_EQ(validate("L", "host:123", 0), kPort);
  EXPECT_EQ(validate("L", "", 80, TrustMode::Pinned), kMissing);
  // Blanks around either field are tolerated, and 65535 is the highest port accepted.
  EXPECT_EQ(validate(" L ", " example.com ", 65535), "ok");
}

TEST(ProfileValidation, HostMustBeAPlainUrlHost) {
  struct Case {
    std::string_view host;
    std::string_view expected;
  } cases[] = {
      {"example.com", "ok"},
      {"EXAMPLE.com", "ok"},
      {"my_host.local", "ok"},
      {"192.168.0.10", "ok"},
      {"0x7f.1", "ok"},  // the URL standard's IPv4 forms
      {"ex%41mple.com", "ok"},
      {"예시.한국", "ok"},  // international names through IDNA
      {"::1", "ok"},
      {"2001:db8::8a2e:370:7334", "ok"},
      {"[::1]", "ok"},
      {"[::ffff:10.0.0.1]", "ok"},
      {"@example.com", "ok"},  // an empty user name is no user name
      {"host:123", kNotUrl},
      {"example.com:123:80", kNotUrl},
      {"[::1]:123", kNotUrl},
      {"[::1]:99999", kNotUrl},
      {"[::1", kNotUrl},
      {"[v1.future]", kNotUrl},
      {"[fe80::1%25eth0]", kNotUrl},
      {"1.2.3.256", kNotUrl},
      {"1.2.3.4.5", kNotUrl},
      {"exa mple.com", kNotUrl},
      {"exa<mple.com", kNotUrl},
      {"ex%zzample.com", kNotUrl},
      {"%00", kNotUrl},
      {"user:pass@host", kNotUrl},  // bracketed for its colon: no IPv6 address
      {"@", kNotUrl},
      {"xn--a.com\xff", kNotUrl},
      {"example.com/admin", kExtras},
      {"example.com\\admin", kExtras},
      {"example.com/", kExtras},
      {"example.com?x=1", kExtras},
      {"admin@example.com", kExtras},
      {"example.com#top", kExtras},
      {"/example.com", "ok"},  // the URL standard skips slashes before the host
  };
  // A valid port and the default Strict mode keep the other checks quiet, so the host alone
  // decides each row.
  for (const auto& c : cases)
    EXPECT_EQ(validate("L", std::string(c.host), 8443), c.expected) << c.host;
}

TEST(ProfileValidation, PinnedModeNeedsA64DigitFingerprint) {
  const std::string pin = colon_fingerprint();
  // The pin is demanded even with TLS switched off.
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Pinned, std::nullopt, false), kPin);
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Pinned, "", true), kPin);
  // The prefix adds digits of its own: A, 2, 5 and 6 are hex, so 4 + 64 = 68.
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Pinned, "SHA256:" + pin), kPin);  // 68 digits
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Pinned, pin.substr(3)), kPin);    // 62 digits
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Pinned, pin), "ok");
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Pinned, " " + pin + "\n"), "ok");
  EXPECT_EQ(validate("L", "h", 1, TrustMode::Strict, "not a fingerprint"), "ok");
  EXPECT_EQ(validate("L", "h", 1, TrustMode::AcceptInvalid, std::nullopt), "ok");
}

TEST(ProfileValidation, FingerprintNormalForm) {
  EXPECT_EQ(normalize_fingerprint("AB:cd:0F"), "abcd0f");
  EXPECT_EQ(normalize_fingerprint("SHA256:AB"), "a256ab");
  // Only ASCII hex digits survive; the full-width F is dropped, not folded to "f".
  EXPECT_EQ(normalize_fingerprint("é 1 g Ｆ"), "1");
  EXPECT_EQ(normalize_fingerprint("::"), "");
  EXPECT_EQ(normalize_fingerprint(colon_fingerprint()).size(), 64u);
  // Empty text holds no offending character, so this helper says nothing about presence or length.
  EXPECT_FALSE(has_non_hex(""));
  EXPECT_FALSE(has_non_hex("0123456789abcdefABCDEF"));
  EXPECT_TRUE(has_non_hex("abg"));
  EXPECT_TRUE(has_non_hex("ab:cd"));
}

}  // namespace
}  // namespace torvek
