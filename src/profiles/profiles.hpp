// The profiles subsystem: the records of registered servers, their JSON
// forms, the profile file on disk, the server form's checks and the one
// ProfileStore that owns them at run time.
//
//   server_settings.hpp  ServerSettings: the seven settings of one server
//   server_profile.hpp   ServerProfile, ProfilesFile, UtcTime
//   server_url.hpp       host_for_url, server_base_url: the start of a server's URLs
//   trust_mode.hpp       TrustMode, trust_mode_name, decode_trust_mode
//   profile_form.hpp     ProfileForm: the settings as the server form gives them
//   profile_json.hpp     load_profiles_file, profile_to_json, profiles_file_text,
//                        fields_around_settings (the one decoder of the settings)
//   utc_time.hpp         parse_rfc3339, format_rfc3339, utc_now
//   profiles_file.hpp    store_temp_path, write_profiles_file
//   validation.hpp       validate_profile_input, normalize_fingerprint, has_non_hex
//   profile_store.hpp    ProfileStore, ProfileStoreState, LastSeen, new_profile_id
#pragma once

#include "profiles/profile_form.hpp"
#include "profiles/profile_json.hpp"
#include "profiles/profile_store.hpp"
#include "profiles/profiles_file.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/server_settings.hpp"
#include "profiles/server_url.hpp"
#include "profiles/trust_mode.hpp"
#include "profiles/utc_time.hpp"
#include "profiles/validation.hpp"
