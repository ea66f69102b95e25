// The blocking bodies of the token operations: build the entry (limits
// first), call the platform's storage, and map its errors onto AppError.
// get_token, store_token and delete_token run these on the blocking pool;
// they are exposed for that and for the tests of each platform's backend.
#pragma once

#include <string_view>

#include "core/app_error.hpp"
#include "platform/secret_text.hpp"

namespace torvek {

// The token; MissingToken when none is stored; any other failure `Keyring`.
AppResult<SecretText> read_token_blocking(std::string_view id);
// Stores `token` as it is (the caller trims it); every failure `Keyring`.
AppResult<void> write_token_blocking(std::string_view id, std::string_view token);
// Deletes the token; success also when none is stored; failures `Keyring`.
AppResult<void> delete_token_blocking(std::string_view id);

}  // namespace torvek
