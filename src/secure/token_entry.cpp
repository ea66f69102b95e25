/*
 * Builds the storage entry for an account and checks sizes before anything reaches the platform.
 * Limits are inclusive, and the first one broken decides the error.
 */
#include "secure/token_entry.hpp"

#include "platform/text_encoding.hpp"

namespace torvek {

// Account "p1" gives the target "p1.torvek-desktop". The suffix adds 15 bytes, so an account at
// its limit of 513 makes a target of 528.
platform::CredentialResult<platform::CredentialEntry> new_token_entry(std::string_view account) {
  platform::CredentialEntry entry;
  entry.service = std::string(kTokenService);
  entry.account = std::string(account);
  entry.target = entry.account + "." + entry.service;
  entry.comment = std::string(kTokenComment);
  if (entry.account.size() > kMaxUserNameBytes)
    return platform::too_long_error("user", kMaxUserNameBytes);
  if (entry.target.empty()) return platform::invalid_error("target", "cannot be empty");
  if (entry.target.size() > kMaxTargetNameBytes)
    return platform::too_long_error("target", kMaxTargetNameBytes);
  if (entry.target_alias.size() > kMaxTargetAliasBytes)
    return platform::too_long_error("target alias", kMaxTargetAliasBytes);
  if (entry.comment.size() > kMaxCommentBytes)
    return platform::too_long_error("comment", kMaxCommentBytes);
  return entry;
}

std::optional<platform::CredentialError> check_token_length(std::string_view token) {
  // Two bytes per code unit: 1280 units make 2560 bytes and pass, 1281 make 2562 and fail.
  if (platform::utf16_size_of(token) * 2 > kMaxSecretUtf16Bytes)
    return platform::too_long_error("password encoded as UTF-16", kMaxSecretUtf16Bytes);
  return std::nullopt;
}

}  // namespace torvek
