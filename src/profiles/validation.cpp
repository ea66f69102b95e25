/*
 * Checks a server form before it is stored and brings certificate fingerprints to one comparable
 * spelling. Validation trims label and host, then stops at the first failing check, so one message
 * is reported at a time. In Pinned mode it measures the fingerprint after normalization, so
 * separators and letter case do not matter.
 */
#include "profiles/validation.hpp"

#include "core/text.hpp"
#include "profiles/host_url.hpp"

namespace torvek {

namespace {

constexpr std::string_view kLabelAndHostRequired = "라벨과 호스트는 필수입니다";
constexpr std::string_view kPortOutOfRange = "포트는 1~65535 범위여야 합니다";
constexpr std::string_view kHostNotUrl = "호스트가 URL로 파싱되지 않습니다";
constexpr std::string_view kHostHasExtras = "호스트에 경로/쿼리/사용자 정보가 포함되어 있습니다";
constexpr std::string_view kPinnedNeedsFingerprint =
    "고정 모드에는 인증서 sha256 지문(hex 64자)이 필요합니다. '서버에서 지문 가져오기'로 채우세요";
constexpr std::size_t kFingerprintDigits = 64;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

AppError message(std::string_view text) { return AppError::message(std::string(text)); }

}  // namespace

// The form is const and trimming affects only local views, so a caller that stores the form must
// trim and normalize for itself.
AppResult<void> validate_profile_input(const ProfileForm& form) {
  const std::string_view host = text::trim(form.host);
  if (text::trim(form.label).empty() || host.empty()) return message(kLabelAndHostRequired);
  if (form.port == 0) return message(kPortOutOfRange);
  switch (check_host_url(host, form.port)) {
    case HostUrlCheck::NotParsed: return message(kHostNotUrl);
    case HostUrlCheck::HasExtras: return message(kHostHasExtras);
    case HostUrlCheck::Ok: break;
  }
  // An absent fingerprint becomes an empty string, has 0 digits and fails here like a short one.
  if (form.trust_mode == TrustMode::Pinned) {
    const std::string fingerprint = normalize_fingerprint(form.cert_sha256.value_or(""));
    if (fingerprint.size() != kFingerprintDigits || has_non_hex(fingerprint))
      return message(kPinnedNeedsFingerprint);
  }
  return {};
}

// "AB:cd" gives "abcd". A pasted "SHA256:" prefix is not dropped whole: its "a256" stays, so 64
// real digits become 68 and validation refuses them.
std::string normalize_fingerprint(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (!is_hex_digit(c)) continue;
    digits += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return digits;
}

bool has_non_hex(std::string_view text) noexcept {
  for (char c : text)
    if (!is_hex_digit(c)) return true;
  return false;
}

}  // namespace torvek
