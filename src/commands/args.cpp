/*
 * Turns the page's JSON into the commands' argument records. Each decoder starts from an empty
 * record and describes its fields as a name, a flag and a function that stores the value;
 * json::decode_record then works through that description. On an error the partly filled record is
 * dropped and only the error goes back.
 */
#include "commands/args.hpp"

#include "profiles/profile_json.hpp"

namespace torvek {

using json::assign;
using json::FieldDecoder;
using json::Value;

json::Decoded<UpsertProfileArgs> decode_upsert_profile_args(const Value& value) {
  UpsertProfileArgs out;
  // The functions write into out through references, so out must exist before the list is built
  // and outlive the decode_record call.
  const auto fields = fields_around_settings(
      {"id", false,
       [&](const Value& v) { return assign(out.id, json::decode_optional_string(v)); }},
      out,
      {
          {"token", false,
           [&](const Value& v) { return assign(out.token, json::decode_optional_string(v)); }},
      });
  if (auto error = json::decode_record(value, "UpsertProfileArgs", fields, 6)) return *error;
  return out;
}

json::Decoded<CallArgs> decode_call_args(const Value& value) {
  CallArgs out;
  // The order of this list is part of the format, since the array form is matched by position;
  // moving an entry changes what such input means. Any domain and op text is accepted here, as
  // is_allowed_rpc decides on the pair.
  const FieldDecoder fields[] = {
      {"profileId", true,
       [&](const Value& v) { return assign(out.profile_id, json::decode_string(v)); }},
      {"domain", true, [&](const Value& v) { return assign(out.domain, json::decode_string(v)); }},
      {"op", true, [&](const Value& v) { return assign(out.op, json::decode_string(v)); }},
      {"args", false,
       [&](const Value& v) -> std::optional<json::JsonError> {
         // Any kind of JSON value is taken, so this step cannot fail. Without the key, args keeps
         // its initial null.
         out.args = v.to_json();
         return std::nullopt;
       }},
      {"timeoutSecs", false,
       [&](const Value& v) { return assign(out.timeout_secs, json::decode_optional_u64(v)); }},
  };
  if (auto error = json::decode_record(value, "CallArgs", fields, 3)) return *error;
  return out;
}

// Only the shape is decoded. bulk_whitelist_add itself rejects an empty selection, fills in a
// default note and leaves out an empty ip.
json::Decoded<BulkWhitelistArgs> decode_bulk_whitelist_args(const Value& value) {
  BulkWhitelistArgs out;
  const FieldDecoder fields[] = {
      {"profileIds", true,
       [&](const Value& v) { return assign(out.profile_ids, json::decode_string_list(v)); }},
      {"ip", false,
       [&](const Value& v) { return assign(out.ip, json::decode_optional_string(v)); }},
      {"note", false,
       [&](const Value& v) { return assign(out.note, json::decode_optional_string(v)); }},
  };
  if (auto error = json::decode_record(value, "BulkWhitelistArgs", fields, 2)) return *error;
  return out;
}

json::Decoded<BackupDownloadArgs> decode_backup_download_args(const Value& value) {
  BackupDownloadArgs out;
  const FieldDecoder fields[] = {
      {"profileId", true,
       [&](const Value& v) { return assign(out.profile_id, json::decode_string(v)); }},
      {"backupId", true,
       [&](const Value& v) { return assign(out.backup_id, json::decode_string(v)); }},
  };
  if (auto error = json::decode_record(value, "BackupDownloadArgs", fields, 2)) return *error;
  return out;
}

}  // namespace torvek
