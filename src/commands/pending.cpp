// Handlers of commands whose back ends are still being built: each fails
// with a plain message until its own file replaces it here.
#include "commands/commands.hpp"

namespace torvek::commands {

namespace {
Task<Reply> not_ready() { co_return AppError::message("이 기능은 아직 준비 중입니다"); }
}  // namespace

Task<Reply> list_profiles(State) { return not_ready(); }
Task<Reply> get_active_profile(State) { return not_ready(); }
Task<Reply> set_active_profile(State, std::optional<std::string>) { return not_ready(); }
Task<Reply> upsert_profile(State, UpsertProfileArgs) { return not_ready(); }
Task<Reply> delete_profile(State, std::string) { return not_ready(); }
Task<Reply> rpc_call(State, CallArgs) { return not_ready(); }
Task<Reply> bulk_whitelist_add(State, BulkWhitelistArgs) { return not_ready(); }
Task<Reply> poll_profile(State, std::string) { return not_ready(); }
Task<Reply> poll_fleet(State) { return not_ready(); }
Task<Reply> fleet_statuses(State) { return not_ready(); }

}  // namespace torvek::commands
