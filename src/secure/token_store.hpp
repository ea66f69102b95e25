// The desktop tokens: one secret per profile in the platform's secure
// storage (service "torvek-desktop", account the profile id), read just
// before it is sent. Each operation runs its storage work on the runtime's
// blocking pool and awaits it; no lock of the program guards the storage.
#pragma once

#include <string>

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "platform/secret_text.hpp"

namespace torvek {

// The stored token, exactly as stored (not trimmed). MissingToken when
// none is stored; other storage failures `Keyring` with the storage's text
// (e.g. "Couldn't access platform secure storage: …", "Data is not UTF-8
// encoded"); a failed blocking task `Store`.
Task<AppResult<SecretText>> get_token(std::string id);

// Trims Unicode white space from both ends of `token` and stores the rest,
// replacing an earlier token. A blank token is `Message` "토큰이 비어
// 있습니다" and touches nothing; every storage failure is `Keyring` (a token
// over 1280 UTF-16 code units among them); a failed blocking task `Store`.
Task<AppResult<void>> store_token(std::string id, std::string token);

// Stores `token` exactly as it is, replacing the current one: for putting
// back a token read with get_token. Failures as for store_token.
Task<AppResult<void>> restore_token(std::string id, SecretText token);

// Deletes the stored token; success also when there is none. Failures as
// for get_token.
Task<AppResult<void>> delete_token(std::string id);

}  // namespace torvek
