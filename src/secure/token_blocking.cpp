/*
 * Carries out the token operations synchronously. Each builds its entry first, so a broken limit
 * is reported before the storage is touched, then makes one storage call. A missing entry is told
 * apart from real failures: reading gives it an error of its own, deleting takes it as success.
 */
#include "secure/token_blocking.hpp"

#include "platform/credentials.hpp"
#include "secure/token_entry.hpp"

namespace torvek {

namespace {

// Keeps only the text; `kind` is lost here, so it must be examined before calling this.
AppError keyring(platform::CredentialError error) {
  return AppError::keyring(std::move(error.text));
}

}  // namespace

AppResult<SecretText> read_token_blocking(std::string_view id) {
  auto entry = new_token_entry(id);
  if (!entry) return keyring(std::move(entry).error());
  auto token = platform::read_credential(*entry);
  if (!token) {
    if (token.error().kind == platform::CredentialFailure::NoEntry)
      return AppError::missing_token();
    return keyring(std::move(token).error());
  }
  return std::move(token).value();
}

AppResult<void> write_token_blocking(std::string_view id, std::string_view token) {
  auto entry = new_token_entry(id);
  if (!entry) return keyring(std::move(entry).error());
  if (auto too_long = check_token_length(token)) return keyring(std::move(*too_long));
  if (auto written = platform::write_credential(*entry, token); !written)
    return keyring(std::move(written).error());
  return {};
}

AppResult<void> delete_token_blocking(std::string_view id) {
  auto entry = new_token_entry(id);
  if (!entry) return keyring(std::move(entry).error());
  auto deleted = platform::delete_credential(*entry);
  // Deleting twice therefore succeeds both times.
  if (!deleted && deleted.error().kind != platform::CredentialFailure::NoEntry)
    return keyring(std::move(deleted).error());
  return {};
}

}  // namespace torvek
