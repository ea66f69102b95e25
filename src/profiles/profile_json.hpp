// The JSON forms of the profile records: the reader of "profiles.json", the
// record as a value (which replies to the interface carry) and the pretty
// writer of the file. All three use the same twelve keys in the same order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_decode.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/server_settings.hpp"

namespace torvek {

// Reads one whole profile document. Only space, tab, line feed and carriage
// return may stand around the value (a byte-order mark is refused); records
// may be objects or arrays of their fields in order; unknown keys are
// skipped; the first error ends reading. AppError::from_json_error turns the
// error into the `Store` text "{} at line {} column {}".
Result<ProfilesFile, json::JsonError> load_profiles_file(std::string_view text);

// The fields of a record that holds the server settings, in its order: its
// "id" (decoded by `id`), the seven settings decoded into `settings`, then
// the record's own `rest`. Of the settings "label", "host", "port",
// "useTls" and "trustMode" are required, "certSha256" (a string or null)
// and "tags" (a list of strings) optional. The decoders write into
// `settings` and must not outlive it.
std::vector<json::FieldDecoder> fields_around_settings(
    json::FieldDecoder id, ServerSettings& settings,
    std::initializer_list<json::FieldDecoder> rest);

// Decoders of the two records, for callers that read them inside other values.
json::Decoded<ServerProfile> decode_server_profile(const json::Value& value);
json::Decoded<ProfilesFile> decode_profiles_file(const json::Value& value);

// The record as an ordered JSON object: twelve keys, absent values as null.
nlohmann::ordered_json profile_to_json(const ServerProfile& profile);

// The text of "profiles.json": "profiles" then "active_id", two spaces of
// indentation, no line break after the closing brace.
std::string profiles_file_text(const ProfilesFile& file);

}  // namespace torvek
