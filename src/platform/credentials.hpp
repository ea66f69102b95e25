// The platform's secure storage of secrets: Secret Service (libsecret) on
// Linux, the Credential Manager on Windows. One entry per (service,
// account); the secret is UTF-8 text. Every call blocks: run it on the
// blocking pool. Limits on the entry's texts are the caller's business
// (secure/token_entry.hpp checks them before any call here).
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/secret_text.hpp"

namespace torvek::platform {

struct CredentialEntry {
  std::string service;       // "torvek-desktop"
  std::string account;       // the profile id
  std::string target;        // "{account}.{service}": Windows target name, Linux item label
  std::string target_alias;  // Windows only; empty
  std::string comment;       // Windows only; names the writer
};

enum class CredentialFailure {
  NoEntry,          // nothing stored for the entry
  NoStorageAccess,  // no storage reachable (no session bus, no Secret Service, no logon session)
  PlatformFailure,  // any other failure of the storage (a locked collection among them)
  BadEncoding,      // the stored secret is not valid text
  TooLong,          // an attribute over its limit
  Invalid,          // an attribute that is not valid
};

struct CredentialError {
  CredentialFailure kind;
  std::string text;  // the whole text, e.g. "Platform secure storage failure: …"
};

template <class T>
using CredentialResult = Result<T, CredentialError>;

inline CredentialError no_entry_error() {
  return {CredentialFailure::NoEntry, "No matching entry found in secure storage"};
}
inline CredentialError no_storage_access_error(std::string_view detail) {
  return {CredentialFailure::NoStorageAccess,
          "Couldn't access platform secure storage: " + std::string(detail)};
}
inline CredentialError platform_failure_error(std::string_view detail) {
  return {CredentialFailure::PlatformFailure,
          "Platform secure storage failure: " + std::string(detail)};
}
inline CredentialError bad_encoding_error() {
  return {CredentialFailure::BadEncoding, "Data is not UTF-8 encoded"};
}
inline CredentialError too_long_error(std::string_view attribute, std::size_t limit) {
  return {CredentialFailure::TooLong, "Attribute '" + std::string(attribute) +
                                          "' is longer than platform limit of " +
                                          std::to_string(limit) + " chars"};
}
inline CredentialError invalid_error(std::string_view attribute, std::string_view reason) {
  return {CredentialFailure::Invalid,
          "Attribute " + std::string(attribute) + " is invalid: " + std::string(reason)};
}

// The stored secret; NoEntry when there is none.
CredentialResult<SecretText> read_credential(const CredentialEntry& entry);
// Creates the entry or replaces the secret of an existing one.
CredentialResult<void> write_credential(const CredentialEntry& entry, std::string_view secret);
// Deletes the entry; NoEntry when there was none.
CredentialResult<void> delete_credential(const CredentialEntry& entry);

}  // namespace torvek::platform
