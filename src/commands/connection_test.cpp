// The server form's two checks before a profile is saved: the connection
// test (a connection of its own, outside the pool, with the form's values as
// typed) and the certificate probe (the fingerprint to pin). Neither stores
// anything, touches the pool or emits an event.
#include <nlohmann/json.hpp>

#include "commands/commands.hpp"
#include "core/text.hpp"
#include "net/fingerprint.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/utc_time.hpp"
#include "rpc/rpc.hpp"
#include "secure/token_store.hpp"

namespace torvek::commands {

namespace {

constexpr std::uint64_t kTestRequestSecs = 30;

// The form as a profile, exactly as typed: no validation, no normalisation.
ServerProfile temporary_profile(const UpsertProfileArgs& args) {
  ServerProfile profile;
  profile.settings() = args;
  profile.id = args.id.value_or("test");
  profile.created_at = profile.updated_at = utc_now();
  return profile;
}

// The request's result, or null when it failed (whatever the failure).
Task<nlohmann::json> result_or_null(Connection& connection, std::string method) {
  auto result =
      co_await connection.request(std::move(method), nlohmann::json::object(), kTestRequestSecs);
  co_return result ? std::move(*result) : nlohmann::json(nullptr);
}

}  // namespace

Task<Reply> test_profile_connection(State, UpsertProfileArgs args) {
  // A typed token wins, sent as typed; else the stored one of the form's id.
  SecretText token;
  if (args.token && !text::is_blank(*args.token)) {
    token = SecretText(*args.token);
  } else if (!args.id) {
    co_return AppError::message("연결 테스트에는 토큰이 필요합니다");
  } else {
    auto stored = co_await get_token(*args.id);
    if (!stored) co_return std::move(stored).error();
    token = std::move(*stored);
  }

  const ServerProfile profile = temporary_profile(args);
  auto opened = co_await Connection::connect(profile, token.view());
  if (!opened) co_return std::move(opened).error();
  std::shared_ptr<Connection> connection = std::move(*opened);

  std::string ping_method = "ping";
  auto ping = co_await connection->request(std::move(ping_method), nlohmann::json::object(),
                                           kTestRequestSecs);
  nlohmann::json ip = nullptr, version = nullptr;
  if (ping) {
    std::string ip_method = "ip.self", version_method = "server.version";
    ip = co_await result_or_null(*connection, std::move(ip_method));
    version = co_await result_or_null(*connection, std::move(version_method));
  }
  co_await connection->close();
  connection.reset();
  if (!ping) co_return std::move(ping).error();

  // Sorted keys: "ip", "ping", "version".
  nlohmann::json result = nlohmann::json::object();
  result["ip"] = std::move(ip);
  result["ping"] = std::move(*ping);
  result["version"] = std::move(version);
  co_return nlohmann::ordered_json(result);
}

Task<Reply> probe_server_cert(std::string host, std::uint16_t port) {
  auto der = co_await probe_certificate(std::move(host), port);
  if (!der) co_return std::move(der).error();
  co_return nlohmann::ordered_json(sha256_hex(*der));
}

}  // namespace torvek::commands
