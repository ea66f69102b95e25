/*
 * Produces a SHA-256 digest as hexadecimal text and compares such texts; both functions are
 * stateless, and the comparison ignores ASCII case, so a pin stored in capitals still matches
 * sha256_hex output.
 */
#include "net/fingerprint.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "core/panic.hpp"

namespace torvek {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    panic("SHA-256 is not available");  // a broken crypto library, not an input
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xA7 becomes "a7"; 32 bytes give the 64 characters reserved.
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}

bool pin_matches(std::string_view pin, std::string_view actual) noexcept {
  // Done by hand to stay independent of the locale: 'A' is 65, and 65 + 32 is 'a'.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return pin.size() == actual.size() &&
         std::equal(pin.begin(), pin.end(), actual.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace torvek
