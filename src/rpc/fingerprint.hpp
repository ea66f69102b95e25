// The certificate fingerprint: the SHA-256 digest of a certificate's DER
// bytes as 64 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace torvek {

std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace torvek
