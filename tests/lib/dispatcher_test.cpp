/*
 * Drives the command dispatcher from a command name and its JSON text to the answer, against one
 * application shared through fleet(). call() builds the invocation, hands it to dispatch_command
 * and turns the responder's callback into a value to wait for; rejection() builds on it for calls
 * that must fail and gives back their text. The tests go from name matching through argument
 * decoding to the handlers' own answers, and end with calls from many threads. Because the store
 * is shared, the test that inserts a profile removes it again.
 */
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "commands/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "support/fleet.hpp"

namespace torvek {
namespace {

struct Answer {
  bool resolved = false;
  nlohmann::json value;
};

// The application of these calls: AppState over an empty store in a
// temporary folder and a pool of its own. Nothing here needs the keyring.
test::Fleet& fleet() {
  // Made on first use, which the language guards against concurrent callers, and never deleted, so
  // nothing of it is torn down while the process exits.
  static test::Fleet* shared = new test::Fleet();
  return *shared;
}

// Sends one command through the dispatcher the way the shell does and waits
// for its answer.
std::optional<Answer> call(std::string command, nlohmann::json args,
                           shell::AppHandle app = fleet().app()) {
  // The responder's callback shares ownership of the promise, so an answer that comes after the
  // wait below has given up still finds it alive.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  shell::Invoke invoke{std::move(command), "main", args.dump(),
                       shell::Responder([promise](bool resolved, nlohmann::ordered_json value) {
                         promise->set_value({resolved, nlohmann::json(std::move(value))});
                       }),
                       app};
  // No value means the name was not routed. A timeout returns the same but also records a failure,
  // through ADD_FAILURE because gtest's fatal assertions cannot be used in a function that returns
  // a value.
  if (!dispatch_command(invoke)) return std::nullopt;
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return std::nullopt;
  }
  return future.get();
}

// For calls that must be rejected with a JSON string; get throws on another type. Without an
// answer the placeholder is returned, which equals none of the expected texts, so the caller's
// comparison fails.
std::string rejection(std::string command, nlohmann::json args) {
  auto answer = call(command, std::move(args));
  if (!answer) return "<not routed>";
  EXPECT_FALSE(answer->resolved);
  return answer->value.get<std::string>();
}

TEST(Dispatcher, RoutesOnlyExactNames) {
  for (const char* name :
       {"list_profiles", "get_active_profile", "set_active_profile", "upsert_profile",
        "delete_profile", "test_profile_connection", "probe_server_cert", "rpc_call",
        "bulk_whitelist_add", "download_backup", "poll_profile", "poll_fleet", "fleet_statuses"})
    EXPECT_TRUE(is_command(name)) << name;
  for (const char* name : {"List_profiles", "list_profiles ", "list_profile", "list", "",
                           "poll_fleet\n", "event|listen"}) {
    EXPECT_FALSE(is_command(name)) << name;
    // An empty responder and application handle are enough, since an unknown name must be refused
    // before either is needed.
    shell::Invoke invoke{name, "main", "{}", shell::Responder(), {}};
    EXPECT_FALSE(dispatch_command(invoke));
    EXPECT_EQ(invoke.command, name);  // left untouched for the shell's own rejection
  }
}

// Each text is compared whole. It names the top-level key and then the reason, so a missing op
// inside call is still reported under `call`. A port must fit 16 bits, so 70000 and -1 are invalid
// values, whereas a timeout of 2.5 is an invalid type. An array stands for a struct by position:
// against the nine elements of UpsertProfileArgs, five are too few and ten too many, each with its
// own message.
TEST(Dispatcher, ArgumentRejections) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* text;
  } cases[] = {
      {"delete_profile", nlohmann::json::object(),
       "invalid args `id` for command `delete_profile`: command delete_profile missing required "
       "key id"},
      {"set_active_profile",
       {{"id", 5}},
       "invalid args `id` for command `set_active_profile`: invalid type: integer `5`, expected a "
       "string"},
      {"probe_server_cert",
       {{"host", "h"}, {"port", 70000}},
       "invalid args `port` for command `probe_server_cert`: invalid value: integer `70000`, "
       "expected u16"},
      {"probe_server_cert",
       {{"host", "h"}, {"port", -1}},
       "invalid args `port` for command `probe_server_cert`: invalid value: integer `-1`, expected "
       "u16"},
      {"probe_server_cert",
       {{"port", 1}},
       "invalid args `host` for command `probe_server_cert`: command probe_server_cert missing "
       "required key host"},
      {"rpc_call",
       {{"call", {{"profileId", "p"}, {"domain", "log"}}}},
       "invalid args `call` for command `rpc_call`: missing field `op`"},
      {"rpc_call",
       {{"call", 5}},
       "invalid args `call` for command `rpc_call`: invalid type: integer `5`, expected struct "
       "CallArgs"},
      {"rpc_call",
       {{"call", {{"profileId", "p"}, {"domain", "d"}, {"op", "o"}, {"timeoutSecs", -1}}}},
       "invalid args `call` for command `rpc_call`: invalid value: integer `-1`, expected u64"},
      {"rpc_call",
       {{"call", {{"profileId", "p"}, {"domain", "d"}, {"op", "o"}, {"timeoutSecs", 2.5}}}},
       "invalid args `call` for command `rpc_call`: invalid type: floating point `2.5`, expected "
       "u64"},
      {"upsert_profile",
       {{"args", {{"host", "h"}}}},
       "invalid args `args` for command `upsert_profile`: missing field `label`"},
      {"upsert_profile",
       {{"args",
         {{"label", "l"}, {"host", "h"}, {"port", 1}, {"useTls", true}, {"trustMode", "strict"}}}},
       "invalid args `args` for command `upsert_profile`: unknown variant `strict`, expected one "
       "of `Strict`, `Pinned`, `AcceptInvalid`"},
      {"upsert_profile",
       {{"args",
         {{"label", "l"},
          {"host", "h"},
          {"port", 1},
          {"useTls", true},
          {"trustMode", "Strict"},
          {"tags", nullptr}}}},
       "invalid args `args` for command `upsert_profile`: invalid type: null, expected a sequence"},
      {"upsert_profile",
       {{"args", {"", "l", "h", 1, true}}},
       "invalid args `args` for command `upsert_profile`: invalid length 5, expected struct "
       "UpsertProfileArgs with 9 elements"},
      {"upsert_profile",
       {{"args", {"", "l", "h", 1, true, "Strict", nullptr, nlohmann::json::array(), nullptr, 1}}},
       "invalid args `args` for command `upsert_profile`: invalid length 10, expected fewer "
       "elements in array"},
      {"bulk_whitelist_add",
       {{"args", {{"ip", "1.2.3.4"}}}},
       "invalid args `args` for command `bulk_whitelist_add`: missing field `profileIds`"},
      {"download_backup",
       {{"args", {{"profileId", "p"}, {"backupId", "b"}}}},
       "invalid args `onProgress` for command `download_backup`: command download_backup missing "
       "required key onProgress"},
      {"download_backup",
       {{"args", {"p"}}, {"onProgress", "x"}},
       "invalid args `args` for command `download_backup`: invalid length 1, expected struct "
       "BackupDownloadArgs with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(c.command, c.args), c.text) << c.command;
}

// The inner braces decide the JSON form: {"p", "log", "audit"} becomes an array that fills
// profileId, domain and op by position, while {{"Pinned", nullptr}} becomes an object with one
// key, another accepted form of the trust mode.
TEST(Dispatcher, AcceptedArgumentsReachTheHandler) {
  // Extra keys are ignored, a missing optional key counts as null, and the
  // array forms decode; the call then gets the handler's own answer (here a
  // failure for the unknown profile, or a plain reply).
  struct Case {
    const char* command;
    nlohmann::json args;
  } cases[] = {
      {"set_active_profile", nlohmann::json::object()},
      {"set_active_profile",
       {{"id", nullptr},
        {"extra",
         [] {
           return nlohmann::json::array({1, 2});
         }()}}},
      {"delete_profile", {{"id", "x"}, {"more", true}}},
      {"rpc_call", {{"call", {"p", "log", "audit"}}}},
      {"rpc_call",
       {{"call",
         {{"profileId", "p"}, {"domain", "log"}, {"op", "audit"}, {"timeoutSecs", nullptr}}}}},
      {"upsert_profile", {{"args", {"", "l", "h", 1, true, {{"Pinned", nullptr}}}}}},
      {"bulk_whitelist_add", {{"args", {nlohmann::json::array({"a"}), nullptr}}}},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.has_value());
    const std::string text = answer->value.dump();
    // Only the decoder's prefix is looked for, since a handler may still reject the call; dump()
    // gives searchable text whatever the value's type.
    EXPECT_EQ(text.find("invalid args"), std::string::npos) << c.command << ": " << text;
  }
}

TEST(Dispatcher, SetActiveProfileWithoutIdClearsTheActiveProfile) {
  ProfileForm form{"서버", "127.0.0.1", 8443, false, TrustMode::AcceptInvalid, {}, {}};
  auto created = test::block_on(fleet().store->insert(form));
  ASSERT_TRUE(created.ok());
  // The insert has to leave a profile active, or the clearing below would prove nothing.
  ASSERT_TRUE(test::block_on(fleet().store->active())->has_value());
  auto answer = call("set_active_profile", nlohmann::json::object());
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->resolved);
  EXPECT_TRUE(answer->value.is_null());
  EXPECT_FALSE(test::block_on(fleet().store->active())->has_value());
  EXPECT_EQ(rejection("set_active_profile", {{"id", "no-such-profile"}}),
            "프로필을 찾을 수 없습니다");
  (void)test::block_on(fleet().store->remove(created->id));
}

TEST(Dispatcher, AHandlersFailureIsItsDisplayText) {
  EXPECT_EQ(rejection("delete_profile", {{"id", "no-such-profile"}}), "프로필을 찾을 수 없습니다");
  // An empty profileIds decodes as a valid list, so this refusal is the handler's own and carries
  // no "invalid args" prefix.
  EXPECT_EQ(rejection("bulk_whitelist_add", {{"args", {{"profileIds", nlohmann::json::array()}}}}),
            "대상 서버를 선택하세요");
}

TEST(Dispatcher, EachCallIsAnsweredOnItsOwn) {
  std::vector<std::future<std::optional<Answer>>> calls;
  // launch::async makes the calls overlap; under the default policy they could be deferred and run
  // one by one inside get().
  for (int i = 0; i < 50; ++i)
    calls.push_back(std::async(std::launch::async,
                               [] { return call("poll_fleet", nlohmann::json::object()); }));
  // Answers are collected in the order of the calls, whichever ends first. Each call waits on its
  // own promise, so a lost answer shows up as no value for that call alone.
  for (auto& c : calls) {
    auto answer = c.get();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->resolved);
    EXPECT_TRUE(answer->value.is_array());  // the statuses that earlier calls left
  }
}

}  // namespace
}  // namespace torvek
