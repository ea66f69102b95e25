// The server form's settings as the profile commands hand them to
// validation and to the store's insert and update: as typed, not yet
// trimmed or normalised (the store does that when it stores them). The
// token and the id of the form are handled by the commands themselves.
#pragma once

#include "profiles/server_settings.hpp"

namespace torvek {

using ProfileForm = ServerSettings;

}  // namespace torvek
