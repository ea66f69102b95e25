// The credential store of the desktop tokens.
//
//   token_store.hpp     get_token, store_token, delete_token (asynchronous)
//   token_blocking.hpp  their blocking bodies, with the error mapping
//   token_entry.hpp     the entry ("torvek-desktop", profile id) and the limits
//   SecretText          (platform/secret_text.hpp) the token, zeroed when released
#pragma once

#include "platform/secret_text.hpp"
#include "secure/token_blocking.hpp"
#include "secure/token_entry.hpp"
#include "secure/token_store.hpp"
