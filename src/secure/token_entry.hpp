// The credential entry of a profile's desktop token and the storage limits,
// checked before any call of the platform's storage.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/credentials.hpp"

namespace torvek {

inline constexpr std::string_view kTokenService = "torvek-desktop";
// Stored with each Windows credential to name its writer; never read back.
inline constexpr std::string_view kTokenComment = "Torvek Desktop desktop token";

// Limits of the storage, in UTF-8 bytes unless said otherwise.
inline constexpr std::size_t kMaxUserNameBytes = 513;
inline constexpr std::size_t kMaxTargetNameBytes = 32767;
inline constexpr std::size_t kMaxTargetAliasBytes = 256;
inline constexpr std::size_t kMaxCommentBytes = 256;
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;  // 1280 UTF-16 code units

// The entry ("torvek-desktop", account) with target "{account}.torvek-desktop",
// or the first limit it breaks: user name, target (empty, too long), target
// alias, comment.
platform::CredentialResult<platform::CredentialEntry> new_token_entry(std::string_view account);

// The token's own limit, checked before writing it.
std::optional<platform::CredentialError> check_token_length(std::string_view token);

}  // namespace torvek
