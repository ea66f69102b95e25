// The command handlers of the interface. Each runs as its own task and
// replies with one JSON value (a command with nothing to return replies
// null), or fails with an AppError whose display text the page receives.
// The value is serialised once, on its way into the page: fixed records are
// ordered_json in their declared key order, free-form values keep their keys
// in byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "shell/channel.hpp"

namespace torvek::commands {

using Reply = AppResult<nlohmann::ordered_json>;
using State = std::shared_ptr<AppState>;

// Profiles.
Task<Reply> list_profiles(State state);
Task<Reply> get_active_profile(State state);
Task<Reply> set_active_profile(State state, std::optional<std::string> id);
Task<Reply> upsert_profile(State state, UpsertProfileArgs args);
Task<Reply> delete_profile(State state, std::string id);

// The server form's connection test and certificate fingerprint.
Task<Reply> test_profile_connection(State state, UpsertProfileArgs args);
Task<Reply> probe_server_cert(std::string host, std::uint16_t port);

// Server operations.
Task<Reply> rpc_call(State state, CallArgs call);
Task<Reply> bulk_whitelist_add(State state, BulkWhitelistArgs args);
Task<Reply> download_backup(State state, BackupDownloadArgs args, shell::Channel on_progress);

// Polling.
Task<Reply> poll_profile(State state, std::string id);
Task<Reply> poll_fleet(State state);
Task<Reply> fleet_statuses(State state);

}  // namespace torvek::commands
