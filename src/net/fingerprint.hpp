// The certificate fingerprint: the SHA-256 digest of a certificate's DER
// bytes as 64 lower-case hexadecimal digits, and the comparison of a stored
// pin with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvek {

std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Same length and equal bytes, ASCII letters compared without regard to
// case; no other normalisation (separators make the pin differ).
bool pin_matches(std::string_view pin, std::string_view actual) noexcept;

}  // namespace torvek
