// The Credential Manager. An entry is a generic credential: target name
// "{account}.{service}", user name the account, an empty target alias, a
// fixed comment, the secret as UTF-16 little-endian without a terminating
// zero, persisted for the enterprise (roaming), no attributes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
// windows.h first: the other Windows headers need its types.
#include <windows.h>

#include <wincred.h>

#include <cstring>

#include "platform/credentials.hpp"
#include "platform/text_encoding.hpp"

namespace torvek::platform {

namespace {

// For names, not secrets, as its buffers are not zeroed. wchar_t has 16 bits on Windows, so the
// units carry over one to one.
std::wstring wide(std::string_view text) {
  std::u16string units;
  units.reserve(utf16_size_of(text));
  append_utf8_as_utf16(text, units);
  return std::wstring(units.begin(), units.end());
}

// UTF-16 text of a secret, zeroed when released.
class SecretUnits {
 public:
  // `size` must cover all units appended later: growth would move the text and leave an unzeroed
  // copy behind.
  explicit SecretUnits(std::size_t size) { units_.reserve(size); }
  // Capacity counts units, so it is scaled to bytes.
  ~SecretUnits() { secure_zero(units_.data(), units_.capacity() * sizeof(char16_t)); }
  SecretUnits(const SecretUnits&) = delete;
  SecretUnits& operator=(const SecretUnits&) = delete;
  std::u16string& get() { return units_; }

 private:
  std::u16string units_;
};

std::string system_error_text(DWORD code) {
  switch (code) {
    case ERROR_INVALID_PARAMETER: return "Windows ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS: return "Windows ERROR_INVALID_FLAGS";
    case ERROR_NOT_FOUND: return "Windows ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME: return "Windows ERROR_BAD_USERNAME";
    default: return "Windows error code " + std::to_string(code);
  }
}

// A missing entry and a missing logon session have errors of their own; every other code becomes a
// platform failure with its text.
CredentialError from_system_error(DWORD code) {
  if (code == ERROR_NOT_FOUND) return no_entry_error();
  if (code == ERROR_NO_SUCH_LOGON_SESSION) return no_storage_access_error(system_error_text(code));
  return platform_failure_error(system_error_text(code));
}

// The credential returned by CredReadW; its blob is zeroed before CredFree.
class ReadCredential {
 public:
  // Also runs after a failed read, when the pointer is still null. CredFree releases the blob
  // along with the structure, so the zeroing has to come first.
  ~ReadCredential() {
    if (!credential_) return;
    if (credential_->CredentialBlob)
      secure_zero(credential_->CredentialBlob, credential_->CredentialBlobSize);
    CredFree(credential_);
  }
  PCREDENTIALW* out() { return &credential_; }
  // Valid only once CredReadW has succeeded.
  const CREDENTIALW& operator*() const { return *credential_; }

 private:
  PCREDENTIALW credential_ = nullptr;
};

}  // namespace

// The blob's bytes become UTF-16 units, which are checked and measured, then converted into a
// SecretText. Each intermediate copy is zeroed by its owner's destructor, on the early returns
// too.
CredentialResult<SecretText> read_credential(const CredentialEntry& entry) {
  const std::wstring target = wide(entry.target);
  ReadCredential credential;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, credential.out()))
    return from_system_error(GetLastError());
  const DWORD size = (*credential).CredentialBlobSize;
  // Each unit takes two bytes, so a blob of 5 bytes cannot be UTF-16.
  if (size % 2 != 0) return bad_encoding_error();
  SecretUnits units(size / 2);
  for (DWORD i = 0; i < size; i += 2) {
    const BYTE* blob = (*credential).CredentialBlob;
    // Low byte first: 3D D8 gives 0xD83D.
    units.get().push_back(static_cast<char16_t>(blob[i] | (blob[i + 1] << 8)));
  }
  // Rejects unpaired surrogates and gives the exact size that build() must reserve, so that the
  // append never reallocates: one unit 0x20AC needs 3 bytes.
  const auto bytes = utf8_size_of(units.get());
  if (!bytes) return bad_encoding_error();
  return SecretText::build(*bytes,
                           [&](std::string& out) { append_utf16_as_utf8(units.get(), out); });
}

CredentialResult<void> write_credential(const CredentialEntry& entry, std::string_view secret) {
  // Not const, since CREDENTIALW takes mutable pointers. It borrows these buffers, so they must
  // outlive the CredWriteW call.
  std::wstring target = wide(entry.target);
  std::wstring user = wide(entry.account);
  std::wstring alias = wide(entry.target_alias);
  std::wstring comment = wide(entry.comment);
  // Counts an invalid sequence as one unit, just as the append below writes it, so the loop over
  // unit_count stays within both buffers.
  const std::size_t unit_count = utf16_size_of(secret);
  SecretUnits units(unit_count);
  append_utf8_as_utf16(secret, units.get());
  // Little-endian bytes, whatever the host's order.
  std::string blob_storage(unit_count * 2, '\0');
  // Declared after blob_storage and therefore destroyed before it, while the bytes still exist;
  // this covers the failure return as well.
  struct Wipe {
    std::string& bytes;
    ~Wipe() { secure_zero(bytes.data(), bytes.size()); }
  } wipe{blob_storage};
  for (std::size_t i = 0; i < unit_count; ++i) {
    // 0xD83D is stored as 3D, then D8.
    blob_storage[2 * i] = static_cast<char>(units.get()[i] & 0xFF);
    blob_storage[2 * i + 1] = static_cast<char>(units.get()[i] >> 8);
  }

  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  // In bytes, not units.
  credential.CredentialBlobSize = static_cast<DWORD>(blob_storage.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob_storage.data());
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = alias.data();
  credential.UserName = user.data();
  // The error code is read before the destructors run, so their calls cannot replace it.
  if (!CredWriteW(&credential, 0)) return from_system_error(GetLastError());
  return {};
}

// Deleting an entry that does not exist is reported as no_entry_error, not as success.
CredentialResult<void> delete_credential(const CredentialEntry& entry) {
  const std::wstring target = wide(entry.target);
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return from_system_error(GetLastError());
  return {};
}

}  // namespace torvek::platform
