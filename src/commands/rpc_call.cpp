// rpc_call: the gate of every server page's read or change. A pair outside
// the allow-list is refused before anything is touched; an allowed one goes
// to the pool, and its result comes back unchanged.
#include "commands/allow_list.hpp"
#include "commands/commands.hpp"
#include "pool/connection_pool.hpp"

namespace torvek::commands {

namespace {
constexpr std::uint64_t kDefaultCallTimeoutSecs = 30;
}

Task<Reply> rpc_call(State state, CallArgs call) {
  if (!is_allowed_rpc(call.domain, call.op)) {
    co_return AppError::rpc("허용되지 않는 RPC 호출입니다: " + call.domain + "." + call.op);
  }
  // Passed on as given, 0 included: the connection clamps the wait.
  const std::uint64_t timeout = call.timeout_secs.value_or(kDefaultCallTimeoutSecs);
  auto result = co_await state->pool->call(std::move(call.profile_id), std::move(call.domain),
                                           std::move(call.op), std::move(call.args), timeout);
  if (!result) co_return std::move(result).error();
  co_return nlohmann::ordered_json(*result);
}

}  // namespace torvek::commands
