/*
 * Drives BridgeRouter from message to delivery without a web view. call() builds the JSON text a
 * page would send; the router passes it to a handler or to its built-in event commands, and posts
 * scripts to a Page, which decodes and records them. The tests compare these records with
 * envelopes built by reply() and callback(). Replies are recorded before handle_message returns,
 * unless the handler keeps the responder or answers from another thread. A Page must outlive its
 * router, since the post function holds a pointer to it.
 */
#include "shell/bridge_router.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"
#include "shell/delivery_reader.hpp"

namespace torvek::shell {
namespace {

using nlohmann::json;

// Every delivery the router produces, in order, as the page would read it.
struct Page {
  // Guards deliveries, since a handler's worker thread may post while the test thread reads.
  std::mutex mutex;
  // Pairs of the page generation a script was posted for and its decoded envelope.
  std::vector<std::pair<std::uint64_t, json>> deliveries;

  BridgeRouter::Post post() {
    return [this](std::uint64_t generation, std::string script) {
      std::lock_guard lock(mutex);
      deliveries.emplace_back(generation, testing::read_delivery(script));
    };
  }
  // Returns a copy taken under the lock, so callers can compare it while posts go on. It must not
  // be called with the mutex held, which is not recursive.
  std::vector<json> envelopes() {
    std::lock_guard lock(mutex);
    std::vector<json> out;
    for (auto& [g, e] : deliveries) out.push_back(e);
    return out;
  }
  // Needs at least one delivery: back() on an empty vector is undefined.
  json last() { return envelopes().back(); }
};

// The arguments are serialized twice, as the protocol wants: {"x":1} travels as the string
// "{\"x\":1}" inside the message.
std::string call(std::uint64_t id, std::string_view cmd, const json& args = json::object()) {
  return json{{"id", id}, {"cmd", cmd}, {"args", args.dump()}}.dump();
}

json reply(std::uint64_t id, bool ok, json value) {
  return {{"kind", "reply"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}};
}

json callback(std::uint32_t id, json payload) {
  return {{"kind", "callback"}, {"id", id}, {"payload", std::move(payload)}};
}

// Grants the default permissions to the window "main"; a window with another name has none.
PermissionAuthority main_may_listen() {
  return PermissionAuthority(
      {PermissionGrant{*WindowPattern::compile("main"), default_permissions()}});
}

// A handler of two commands: "echo" answers its arguments, "fail" rejects.
bool test_handler(Invoke& invoke) {
  // Returning true means the command was taken. The final false makes the router answer that the
  // command was not found.
  if (invoke.command == "echo") {
    invoke.responder.resolve(json::parse(invoke.arguments));
    return true;
  }
  if (invoke.command == "fail") {
    invoke.responder.reject("프로필을 찾을 수 없습니다");
    return true;
  }
  return false;
}

TEST(BridgeRouter, RoutesCommandsAndAnswersEachCall) {
  Page page;
  auto router = BridgeRouter::create(test_handler, main_may_listen(), page.post());
  // Five messages give four replies: names must match exactly, including case and trailing blanks,
  // and a text that is not a bridge message is dropped without an answer, as it has no id to reply
  // to.
  router->handle_message("main", call(1, "echo", {{"x", 1}, {"s", "</script>"}}));
  router->handle_message("main", call(2, "fail"));
  router->handle_message("main", call(3, "Echo"));
  router->handle_message("main", call(4, "echo "));
  router->handle_message("main", "not a bridge message");
  EXPECT_EQ(page.envelopes(), (std::vector<json>{
                                  reply(1, true, {{"s", "</script>"}, {"x", 1}}),
                                  reply(2, false, "프로필을 찾을 수 없습니다"),
                                  reply(3, false, "Command Echo not found"),
                                  reply(4, false, "Command echo  not found"),
                              }));
}

TEST(BridgeRouter, BuiltinCommandsNeedTheWindowsPermission) {
  Page page;
  auto router = BridgeRouter::create(test_handler, main_may_listen(), page.post());
  const json listen{{"event", "fleet-status"}, {"target", "any"}, {"handler", 9}};
  router->handle_message("main", call(1, "event|listen", listen));
  // The reply's value is the id of the new subscription, needed later to unlisten. It is not the
  // handler id 9, which is the page's callback.
  EXPECT_EQ(page.last(), reply(1, true, 1));
  router->handle_message("other", call(2, "event|listen", listen));
  EXPECT_EQ(page.last(), reply(2, false, "Command event|listen not allowed on window other"));
  // "main" may listen, but emitting is not among the default permissions.
  router->handle_message("main", call(3, "event|emit", {{"event", "x"}}));
  EXPECT_EQ(page.last(), reply(3, false, "Command event|emit not allowed on window main"));
  // The bar alone marks a name as built-in, so even "|" meets the permission check and not the
  // "not found" answer.
  router->handle_message("main", call(4, "|"));
  EXPECT_EQ(page.last(), reply(4, false, "Command | not allowed on window main"));
  // Built-in names never reach the program's handler, granted or not.
  bool reached = false;
  // This router has no grants at all. The handler would accept anything, so reached would turn
  // true if the name were passed on.
  auto spy = BridgeRouter::create([&](Invoke&) { return reached = true; }, PermissionAuthority(),
                                  page.post());
  spy->handle_message("main", call(5, "event|listen", listen));
  EXPECT_FALSE(reached);
}

TEST(BridgeRouter, EventsReachSubscribersUntilTheyUnlisten) {
  Page page;
  auto router = BridgeRouter::create(test_handler, main_may_listen(), page.post());
  router->handle_message(
      "main",
      call(1, "event|listen", {{"event", "fleet-status"}, {"target", "any"}, {"handler", 5}}));
  // The target may be left out; only a wrong one is refused.
  router->handle_message("main", call(2, "event|listen", {{"event", "other"}, {"handler", 6}}));
  // The callback goes to handler 5 and carries the subscription's id 1, not the id of the call
  // that made it.
  ASSERT_TRUE(router->app().emit("fleet-status", R"({"profileId":"p1"})"));
  EXPECT_EQ(
      page.last(),
      callback(5, {{"event", "fleet-status"}, {"id", 1}, {"payload", {{"profileId", "p1"}}}}));

  router->handle_message("main",
                         call(3, "event|unlisten", {{"event", "fleet-status"}, {"eventId", 1}}));
  EXPECT_EQ(page.last(), reply(3, true, nullptr));
  // Compares counts, since an emit without subscribers still succeeds and leaves nothing new to
  // look at.
  const auto before = page.envelopes().size();
  ASSERT_TRUE(router->app().emit("fleet-status", "{}"));
  EXPECT_EQ(page.envelopes().size(), before);
  // "other" still has its subscriber, but a payload that is not JSON makes emit report failure.
  EXPECT_FALSE(router->app().emit("other", "{not json"));
}

TEST(BridgeRouter, EventArgumentsAreChecked) {
  Page page;
  auto router = BridgeRouter::create(test_handler, main_may_listen(), page.post());
  // Each case spoils one argument. The text must name that argument and the command.
  const std::pair<json, std::string_view> cases[] = {
      {{{"handler", 1}},
       "invalid args `event` for command `event|listen`: expected the event name"},
      {{{"event", "a b"}, {"handler", 1}},
       "invalid args `event` for command `event|listen`: "
       "event names contain only letters, digits, '-', '/', "
       "':' and '_': a b"},
      {{{"event", "x"}},
       "invalid args `handler` for command `event|listen`: expected a callback id"},
      {{{"event", "x"}, {"handler", -1}},
       "invalid args `handler` for command `event|listen`: expected a callback id"},
      {{{"event", "x"}, {"handler", 1}, {"target", "main"}},
       "invalid args `target` for command `event|listen`: only \"any\" is supported"},
  };
  std::uint64_t id = 1;
  for (const auto& [args, text] : cases) {
    router->handle_message("main", call(id, "event|listen", args));
    EXPECT_EQ(page.last(), reply(id, false, text)) << args;
    ++id;
  }
  // The last cases name a valid event "x" yet fail on another argument; a refused call must leave
  // no subscription behind.
  EXPECT_TRUE(router->events().subscribers("x").empty());
}

TEST(BridgeRouter, ChannelMessagesKeepTheirOrderBeforeTheReply) {
  Page page;
  // "stream" sends five messages from a worker thread, then answers, then
  // lets the channel go (the end marker follows the reply).
  std::vector<std::thread> workers;
  // Returning false for a bad channel reference turns the call into a "not found" reply.
  auto handler = [&](Invoke& invoke) {
    if (invoke.command != "stream") return false;
    auto args = json::parse(invoke.arguments);
    auto channel = invoke.app.channel(args["onProgress"].get<std::string>());
    if (!channel) return false;
    // The channel is moved into the thread's function, so it is destroyed when that function
    // object goes, after resolve. That order puts the end marker behind the reply.
    workers.emplace_back([channel = std::move(*channel), responder = invoke.responder]() mutable {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(channel.send(json{{"n", i}}.dump()));
      EXPECT_FALSE(channel.send("{broken"));  // not delivered, and no index is used up
      responder.resolve("done");
    });
    return true;
  };
  auto router = BridgeRouter::create(handler, main_may_listen(), page.post());
  router->handle_message("main", call(1, "stream", {{"onProgress", channel_reference(77)}}));
  // Joining waits for the function objects to be destroyed as well, so the end marker has been
  // recorded before the comparison.
  for (auto& w : workers) w.join();

  std::vector<json> expected;
  for (int i = 0; i < 5; ++i) {
    expected.push_back(callback(77, {{"index", i}, {"message", {{"n", i}}}}));
  }
  expected.push_back(reply(1, true, "done"));
  // Five messages use indexes 0 to 4. The marker has 5, which shows that the refused send took no
  // number.
  expected.push_back(callback(77, {{"index", 5}, {"end", true}}));
  EXPECT_EQ(page.envelopes(), expected);

  EXPECT_FALSE(router->app().channel("onProgress"));
  EXPECT_FALSE(router->app().channel("__TORVEK_CHANNEL__:x"));
}

TEST(BridgeRouter, RepliesCarryTheGenerationOfTheirPage) {
  Page page;
  std::optional<Responder> held;
  auto handler = [&](Invoke& invoke) {
    // Copying the responder out of the call keeps it open after the handler returns, so the test
    // can answer later.
    held = invoke.responder;
    return true;
  };
  auto router = BridgeRouter::create(handler, main_may_listen(), page.post());
  router->handle_message("main", call(1, "later"));
  const auto first = router->generation();
  router->handle_message("main", call(2, "event|listen", {{"event", "e"}, {"handler", 1}}));
  // A reset starts a new generation and drops the old page's subscriptions.
  router->page_reset();
  EXPECT_NE(router->generation(), first);
  EXPECT_TRUE(router->events().subscribers("e").empty());
  // The answer comes after the reset but still carries the generation of the page that asked, so
  // it can be told apart from replies to the new page.
  held->resolve(1);
  // Locked only after resolve, which posts on this thread and takes the same mutex; locking
  // earlier would deadlock.
  std::lock_guard lock(page.mutex);
  EXPECT_EQ(page.deliveries.back().first, first);
}

TEST(BridgeRouter, AReplyThatLooksLikeEnvelopeTextIsOnlyAString) {
  Page page;
  auto router = BridgeRouter::create(
      [](Invoke& invoke) {
        // Pasted in unquoted, this text would close the envelope and begin another.
        invoke.responder.resolve("1}, {\"kind\":\"reply\"");
        return true;
      },
      main_may_listen(), page.post());
  router->handle_message("main", call(1, "anything"));
  EXPECT_EQ(page.envelopes(), std::vector<json>{reply(1, true, "1}, {\"kind\":\"reply\"")});
}

TEST(BridgeRouter, AResponderDroppedUnansweredRejects) {
  Page page;
  // The handler claims the command but never answers. When the last responder goes, the router
  // rejects the call, so the page is not left waiting.
  auto router = BridgeRouter::create([](Invoke&) { return true; }, main_may_listen(), page.post());
  router->handle_message("main", call(1, "forgotten"));
  EXPECT_EQ(page.last(), reply(1, false, "the command ended without an answer"));
}

}  // namespace
}  // namespace torvek::shell
