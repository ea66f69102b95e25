// Handlers of commands whose back ends are still being built: each fails
// with a plain message until its own file replaces it here.
#include "commands/commands.hpp"

namespace torvek::commands {

namespace {
Task<Reply> not_ready() { co_return AppError::message("이 기능은 아직 준비 중입니다"); }
}  // namespace

Task<Reply> test_profile_connection(State, UpsertProfileArgs) { return not_ready(); }
Task<Reply> probe_server_cert(std::string, std::uint16_t) { return not_ready(); }
Task<Reply> download_backup(State, BackupDownloadArgs, shell::Channel) { return not_ready(); }

}  // namespace torvek::commands
