// bulk_whitelist_add: one IP address added to the whitelist of several
// servers at once. Every profile is tried, all calls are in flight together,
// and the results keep the order of the selection.
#include "commands/commands.hpp"
#include "core/run_all.hpp"
#include "pool/connection_pool.hpp"
#include "profiles/profile_store.hpp"

namespace torvek::commands {

namespace {

constexpr std::string_view kNoTargets = "대상 서버를 선택하세요";
constexpr std::string_view kDefaultNote = "데스크탑 긴급 복구";
constexpr std::uint64_t kWhitelistCallTimeoutSecs = 30;

// One profile's call; never fails as a whole. Keys are written in byte order.
Task<nlohmann::json> whitelist_add_one(std::shared_ptr<ConnectionPool> pool, std::string id,
                                       std::string label, nlohmann::json arguments) {
  std::string domain = "whitelist";
  std::string op = "add";
  auto result = co_await pool->call(id, std::move(domain), std::move(op), std::move(arguments),
                                    kWhitelistCallTimeoutSecs);
  nlohmann::json element = nlohmann::json::object();
  element["profileId"] = std::move(id);
  element["label"] = std::move(label);
  element["ok"] = result.ok();
  if (result) {
    element["result"] = std::move(result).value();
  } else {
    element["error"] = result.error().text();
  }
  co_return element;
}

}  // namespace

Task<Reply> bulk_whitelist_add(State state, BulkWhitelistArgs args) {
  if (args.profile_ids.empty()) co_return AppError::message(std::string(kNoTargets));
  nlohmann::json arguments = nlohmann::json::object();
  arguments["note"] = args.note ? *args.note : std::string(kDefaultNote);
  if (args.ip && !args.ip->empty()) arguments["ip"] = *args.ip;  // sent as given, untrimmed

  // Every label is read before the first call begins.
  std::vector<std::string> labels;
  labels.reserve(args.profile_ids.size());
  for (const std::string& id : args.profile_ids) {
    auto profile = co_await state->store->find(id);
    labels.push_back(profile ? profile->label : id);
  }

  auto start_call = [&](std::size_t i) {
    return [pool = state->pool, id = args.profile_ids[i], label = labels[i], arguments]() mutable {
      return whitelist_add_one(std::move(pool), std::move(id), std::move(label),
                               std::move(arguments));
    };
  };
  std::vector<decltype(start_call(0))> calls;
  calls.reserve(args.profile_ids.size());
  for (std::size_t i = 0; i < args.profile_ids.size(); ++i) calls.push_back(start_call(i));
  nlohmann::json results = nlohmann::json::array();
  for (auto& finished : co_await run_all(std::move(calls))) {
    results.push_back(finished ? std::move(*finished) : nlohmann::json());
  }
  nlohmann::json reply = nlohmann::json::object();
  reply["results"] = std::move(results);
  co_return nlohmann::ordered_json(reply);
}

}  // namespace torvek::commands
