/*
 * Reads and writes the profiles file and the JSON form of a single profile. Loading parses the
 * text, then decodes the document through lists of field decoders that write straight into the
 * result; the first error ends the load, so a caller gets a whole file or an error. Writing builds
 * ordered objects with the same key names that the decoders read, so a key renamed on one side
 * must be renamed on the other.
 */
#include "profiles/profile_json.hpp"

#include <utility>

#include "profiles/utc_time.hpp"

namespace torvek {

namespace {

constexpr std::string_view kTimestampExpected = "an RFC 3339 formatted date and time string";

// A value that is not a string is a type error; a string that does not parse keeps the parser's
// own error, placed at the value's end.
json::Decoded<UtcTime> decode_timestamp(const json::Value& value) {
  if (!value.is_string()) return json::invalid_type(value, kTimestampExpected);
  auto time = parse_rfc3339(value.string());
  if (!time) return json::JsonError{std::move(time).error(), value.end()};
  return *time;
}

// Null means no time. Text that cannot be read as a time is still an error and is not taken as
// absent.
json::Decoded<std::optional<UtcTime>> decode_optional_timestamp(const json::Value& value) {
  if (value.is_null()) return std::optional<UtcTime>{};
  auto time = decode_timestamp(value);
  if (!time) return std::move(time).error();
  return std::optional<UtcTime>(*time);
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

// Puts the id first, then the shared settings, then the caller's own fields. The decoders write
// through a pointer to `settings`, which must stay alive and in place until they have run.
std::vector<json::FieldDecoder> fields_around_settings(
    json::FieldDecoder id, ServerSettings& settings,
    std::initializer_list<json::FieldDecoder> rest) {
  using json::assign;
  using json::Value;
  ServerSettings* s = &settings;  // the decoders outlive this call
  std::vector<json::FieldDecoder> fields = {
      std::move(id),
      {"label", true, [s](const Value& v) { return assign(s->label, json::decode_string(v)); }},
      {"host", true, [s](const Value& v) { return assign(s->host, json::decode_string(v)); }},
      {"port", true, [s](const Value& v) { return assign(s->port, json::decode_u16(v)); }},
      {"useTls", true, [s](const Value& v) { return assign(s->use_tls, json::decode_bool(v)); }},
      {"trustMode", true,
       [s](const Value& v) { return assign(s->trust_mode, decode_trust_mode(v)); }},
      {"certSha256", false,
       [s](const Value& v) { return assign(s->cert_sha256, json::decode_optional_string(v)); }},
      {"tags", false, [s](const Value& v) { return assign(s->tags, json::decode_string_list(v)); }},
  };
  fields.insert(fields.end(), rest);
  return fields;
}

json::Decoded<ServerProfile> decode_server_profile(const json::Value& value) {
  using json::assign;
  using json::Value;
  ServerProfile p;
  // The profile itself is passed as the settings, so these decoders fill the same object as the
  // ones for id and times. They refer to the local p and must not be kept beyond this function.
  const auto fields = fields_around_settings(
      {"id", true, [&](const Value& v) { return assign(p.id, json::decode_string(v)); }}, p,
      {
          {"createdAt", true,
           [&](const Value& v) { return assign(p.created_at, decode_timestamp(v)); }},
          {"updatedAt", true,
           [&](const Value& v) { return assign(p.updated_at, decode_timestamp(v)); }},
          {"lastSeenAt", false,
           [&](const Value& v) { return assign(p.last_seen_at, decode_optional_timestamp(v)); }},
          {"lastStatus", false,
           [&](const Value& v) { return assign(p.last_status, json::decode_optional_string(v)); }},
      });
  if (auto error = json::decode_record(value, "ServerProfile", fields, 10)) return *error;
  return p;
}

json::Decoded<ProfilesFile> decode_profiles_file(const json::Value& value) {
  using json::Value;
  ProfilesFile file;
  // These decoders write into the local file, which is returned only if the whole record decodes.
  const json::FieldDecoder fields[] = {
      {"profiles", true,
       [&](const Value& v) -> std::optional<json::JsonError> {
         if (!v.is_array()) return json::invalid_type(v, "a sequence");
         file.profiles.reserve(v.items().size());
         for (const auto& item : v.items()) {
           auto profile = decode_server_profile(item);
           // One bad profile fails the whole file; it is not skipped, and the profiles already
           // read are not returned.
           if (!profile) return std::move(profile).error();
           file.profiles.push_back(std::move(profile).value());
         }
         return std::nullopt;
       }},
      {"active_id", false,
       [&](const Value& v) {
         return json::assign(file.active_id, json::decode_optional_string(v));
       }},
  };
  if (auto error = json::decode_record(value, "ProfilesFile", fields, 1)) return *error;
  return file;
}

// Text that is not JSON and JSON of the wrong shape both come back as a JsonError, so callers
// handle one kind of failure.
Result<ProfilesFile, json::JsonError> load_profiles_file(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::move(value).error();
  return decode_profiles_file(*value);
}

nlohmann::ordered_json profile_to_json(const ServerProfile& p) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = p.id;
  object["label"] = p.label;
  object["host"] = p.host;
  object["port"] = p.port;
  object["useTls"] = p.use_tls;
  object["trustMode"] = std::string(trust_mode_name(p.trust_mode));
  object["certSha256"] = optional_text(p.cert_sha256);
  // Set to an array before the loop, so a profile without tags is written with [] and not null.
  object["tags"] = nlohmann::ordered_json::array();
  for (const auto& tag : p.tags) object["tags"].push_back(tag);
  object["createdAt"] = format_rfc3339(p.created_at);
  object["updatedAt"] = format_rfc3339(p.updated_at);
  // Both branches are wrapped because the conditional needs one common type for text and null.
  object["lastSeenAt"] = p.last_seen_at ? nlohmann::ordered_json(format_rfc3339(*p.last_seen_at))
                                        : nlohmann::ordered_json(nullptr);
  object["lastStatus"] = optional_text(p.last_status);
  return object;
}

std::string profiles_file_text(const ProfilesFile& file) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  // Created even when there are no profiles, since the decoder refuses a "profiles" value that is
  // not an array.
  document["profiles"] = nlohmann::ordered_json::array();
  for (const auto& profile : file.profiles)
    document["profiles"].push_back(profile_to_json(profile));
  document["active_id"] = optional_text(file.active_id);
  // Indents by two spaces and leaves non-ASCII text as UTF-8. Invalid UTF-8 is written as the
  // replacement character; the default handler would throw, and one bad label would then stop the
  // whole file from being written.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace torvek
