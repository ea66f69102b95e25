// TrustMode: how a profile's server certificate is judged.
#pragma once

#include <array>
#include <string_view>

#include "core/json_decode.hpp"

namespace torvek {

enum class TrustMode {
  Strict,         // the platform's certificate and host-name checks
  Pinned,         // the leaf certificate's SHA-256 must equal the stored pin
  AcceptInvalid,  // any certificate and host name
};

inline constexpr std::array<std::string_view, 3> kTrustModeNames = {"Strict", "Pinned",
                                                                    "AcceptInvalid"};

// "Strict", "Pinned" or "AcceptInvalid": the JSON form.
std::string_view trust_mode_name(TrustMode mode) noexcept;

// The exact name as a string, or an object whose one key is the name and
// whose value is null.
json::Decoded<TrustMode> decode_trust_mode(const json::Value& value);

}  // namespace torvek
