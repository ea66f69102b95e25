// The argument records of the commands, decoded from the page's JSON with
// the program's reader (object form by key, or array form in field order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_decode.hpp"
#include "profiles/server_settings.hpp"

namespace torvek {

// The server form, for upsert_profile and test_profile_connection: its
// settings, the id and the token. No "id" means a new server; any id, even
// empty, means an update.
struct UpsertProfileArgs : ServerSettings {
  std::optional<std::string> id;
  std::optional<std::string> token;
};

// One generic server operation, for rpc_call.
struct CallArgs {
  std::string profile_id;
  std::string domain;
  std::string op;
  nlohmann::json args;  // null when missing; passed on unchanged
  std::optional<std::uint64_t> timeout_secs;
};

// bulk_whitelist_add: the address to allow on the selected servers.
struct BulkWhitelistArgs {
  std::vector<std::string> profile_ids;
  std::optional<std::string> ip;
  std::optional<std::string> note;
};

// download_backup: which server's which backup.
struct BackupDownloadArgs {
  std::string profile_id;
  std::string backup_id;
};

json::Decoded<UpsertProfileArgs> decode_upsert_profile_args(const json::Value& value);
json::Decoded<CallArgs> decode_call_args(const json::Value& value);
json::Decoded<BulkWhitelistArgs> decode_bulk_whitelist_args(const json::Value& value);
json::Decoded<BackupDownloadArgs> decode_backup_download_args(const json::Value& value);

}  // namespace torvek
