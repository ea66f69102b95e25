// Requests, replies, time-outs and closing of a Connection, against the
// fixture server over real loopback sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "core/json_limits.hpp"
#include "rpc_test_support.hpp"

namespace torvek {
namespace {

using namespace test;
using fixture::FixtureServer;
using fixture::Peer;
using fixture::Request;
using fixture::Script;

// Compares whole payload strings, so ids, key order and the absence of spaces are all fixed by
// this test. The fixture answers a call with its own params, which shows that domain, op and args
// arrive as they were given.
TEST(Connection, FramesOnTheWire) {
  FixtureServer server;
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  // The keys are out of order on purpose at each level: port before proto before meta, z before a,
  // y before b. The expected frame below has them sorted at every level, so the wire text does not
  // depend on how a caller builds its args.
  const Json args = {
      {"port", 8443}, {"proto", "tcp"}, {"meta", {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}}};
  auto result = fixture::block_on(connection->call("firewall", "port_open", args, 30));
  ASSERT_TRUE(result.ok()) << result.error().debug();
  EXPECT_EQ(*result, Json({{"domain", "firewall"}, {"op", "port_open"}, {"args", args}}));

  const auto frames = server.frames();
  // Opening the connection already sent one ping, so the call is the second frame and carries id
  // 2. Other tests here count frames from the same start.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].text);
  EXPECT_EQ(frames[0].payload, R"({"id":1,"method":"ping","params":{}})");
  EXPECT_EQ(frames[1].payload,
            R"({"id":2,"method":"call","params":{"args":{"meta":{"a":{"b":3,"y":2},"z":1},)"
            R"("port":8443,"proto":"tcp"},"domain":"firewall","op":"port_open"}})");

  const auto upgrades = server.upgrade_requests();
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].method, "GET");
  EXPECT_EQ(upgrades[0].target, "/ws/desktop");
  EXPECT_EQ(upgrades[0].header("X-Desktop-Token"), kToken);
  EXPECT_EQ(upgrades[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(upgrades[0].header("Sec-WebSocket-Version"), "13");
  EXPECT_EQ(connection->profile_id(), server.profile().id);
}

TEST(Connection, ConcurrentRequestsGetDistinctIdsAndTheirOwnReplies) {
  FixtureServer server;
  constexpr int kCount = 100;
  // Held until all have arrived, then answered in reverse order of arrival.
  std::mutex mutex;
  std::vector<std::pair<Json, Json>> held;
  Peer peer;
  // Each call returns an empty script, so nobody is answered until the 100th request arrives; that
  // call then sends all the replies through the peer. Answering in reverse means that pairing
  // replies with requests by order instead of by id would hand callers the wrong params.
  server.on_method("echo", [&](const Request& request, const Peer& from) {
    std::lock_guard lock(mutex);
    held.emplace_back(request.id, request.params);
    peer = from;
    if (held.size() == kCount) {
      Script script;
      for (auto it = held.rbegin(); it != held.rend(); ++it) {
        script.push_back(fixture::send_json(fixture::ok_reply(it->first, it->second)));
      }
      peer.send(std::move(script));
    }
    return Script{};
  });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);

  using Results = std::vector<AppResult<Json>>;
  auto results = fixture::block_on([](std::shared_ptr<Connection> connection) -> Task<Results> {
    // Sized once and never resized, because every spawned task writes through a reference to its
    // own element. The wait loop below also keeps the slots and the counter alive until the last
    // task has finished with them.
    std::vector<std::optional<AppResult<Json>>> slots(kCount);
    std::atomic<int> done{0};
    for (int i = 0; i < kCount; ++i) {
      // The connection and the references are passed as parameters, not captured: a coroutine
      // keeps its parameters in its own frame, while captures live in the lambda object, which is
      // gone at the end of this statement although the task may still be running.
      spawn([](std::shared_ptr<Connection> connection, int i, std::optional<AppResult<Json>>& slot,
               std::atomic<int>& done) -> Task<void> {
        Json params = {{"caller", i}};
        std::string method = "echo";
        slot = co_await connection->request(std::move(method), std::move(params), 30);
        // Counted only after the slot is filled, so once the counter reaches kCount every optional
        // holds a result and can be dereferenced.
        ++done;
      }(connection, i, slots[i], done));
    }
    while (done < kCount) co_await fixture::sleep_for(5ms);
    std::vector<AppResult<Json>> out;
    for (auto& slot : slots) out.push_back(std::move(*slot));
    co_return out;
  }(connection));

  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(results[i].ok()) << results[i].error().debug();
    EXPECT_EQ(*results[i], Json({{"caller", i}}));
  }
  std::set<std::uint64_t> ids;
  for (const auto& [id, params] : held) ids.insert(id.get<std::uint64_t>());
  // 100 distinct ids with lowest 2 and highest 101 leave no room for a gap, so the three checks
  // together prove that ids are handed out consecutively, even to concurrent callers.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(*ids.begin(), 2u);  // 1 was the ping
  EXPECT_EQ(*ids.rbegin(), static_cast<std::uint64_t>(kCount + 1));
}

TEST(Connection, ServerRepliesAreInterpreted) {
  FixtureServer server;
  // Sends the request's params back as the complete reply, adding only the matching id, so each
  // check below writes out the exact reply it wants interpreted.
  server.on_method("case", [](const Request& request, const Peer&) {
    Json reply = request.params;
    reply["id"] = request.id;
    return Script{fixture::send_json(reply)};
  });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  auto ask = [&](Json reply) { return request(connection, "case", std::move(reply)); };

  // Both replies have the same shape; the error text alone decides the kind. This text becomes a
  // connect error, the next one an ordinary rpc error, and each keeps its text.
  EXPECT_EQ(ask({{"ok", false}, {"error", "연결이 끊겼습니다"}}).error(),
            AppError::connect("연결이 끊겼습니다"));
  EXPECT_EQ(ask({{"ok", false}, {"error", "권한이 없습니다"}}).error(),
            AppError::rpc("권한이 없습니다"));
  // A failure without an error text still gets a message, the fixed fallback text.
  EXPECT_EQ(ask({{"ok", false}}).error(), AppError::rpc("알 수 없는 오류"));
  // A result that is present but null is a success with the value null. It must not be confused
  // with a missing result, for which the caller gets the whole reply object, id included, as the
  // next check shows.
  EXPECT_EQ(*ask({{"ok", true}, {"result", nullptr}}), nullptr);
  auto whole = ask({{"ok", true}, {"note", "no result"}});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ((*whole)["note"], "no result");
  EXPECT_TRUE(whole->contains("id"));
}

TEST(Connection, ReplyTimeoutAtItsRealMinimum) {
  FixtureServer server;
  server.on_method("silent", [](const Request&, const Peer&) { return Script{}; });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  const auto start = Clock::now();
  // Asks for 0 seconds under the default limits. The request is raised to the minimum of 5, and
  // the error text names the 5 seconds used, not the 0 asked for.
  auto result = request(connection, "silent", Json::object(), 0);
  const double elapsed = seconds_since(start);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AppError::rpc(reply_timeout_text(5)));
  EXPECT_GE(elapsed, 4.95);
  EXPECT_LT(elapsed, 6.5);
}

TEST(Connection, ShortenedTimeoutClampsAndDiscardsTheLateReply) {
  // The reply comes only once the request has timed out, however late that is.
  FixtureServer server;
  server.on_method("late", [](const Request&, const Peer&) { return Script{}; });
  auto connection = open_ok(server.profile(), quick_limits());
  ASSERT_TRUE(connection);

  const auto start = Clock::now();
  // Asks for an hour, which the shortened limits cut to 2 seconds; both the error text and the
  // measured time must show the cut value.
  auto late = request(connection, "late", Json::object(), 3600);
  const double elapsed = seconds_since(start);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), AppError::rpc(reply_timeout_text(2)));  // clamped to the maximum
  EXPECT_GE(elapsed, 1.95);
  EXPECT_LT(elapsed, 3.0);
  // A timed-out request must take its entry out of the waiting table itself, since its reply may
  // never come.
  EXPECT_EQ(fixture::block_on(connection->waiting_requests()), 0u);

  // The late reply (to request 2, after the connect's ping) arrives now and
  // goes nowhere, ahead of the next reply; the connection works on.
  ASSERT_TRUE(server.wait_until([&] { return server.frames().size() == 2; }));
  server.send(0, {fixture::send_json(fixture::ok_reply(2, "late"))});
  // This reply travels behind the late one on the same connection, so getting it proves that the
  // reader has already met the reply for id 2 and passed over it.
  auto next = request(connection, "ping");
  ASSERT_TRUE(next.ok()) << next.error().debug();
  EXPECT_EQ(*next, "pong");
}

TEST(Connection, EachRequestTimesOutByItsOwnDeadline) {
  // The longer time-out is sent first: the shorter one behind it must not
  // wait for it, nor the reply of a third request for either.
  FixtureServer server;
  server.on_method("silent", [](const Request&, const Peer&) { return Script{}; });
  ConnectLimits limits = quick_limits();
  // The range is minimum 1 and maximum 5, so the two time-outs used below, 5 and 1, are both taken
  // unclamped.
  limits.request = {1, 5};
  auto connection = open_ok(server.profile(), limits);
  ASSERT_TRUE(connection);
  const auto began = Clock::now();
  auto longer = start(connection, "silent", Json::object(), 5);
  ASSERT_TRUE(server.wait_until([&] { return server.frames().size() == 2; }));
  auto shorter = start(connection, "silent", Json::object(), 1);
  // Answered while both silent requests are still pending, so a waiting request does not hold up
  // the ones sent after it.
  EXPECT_EQ(*request(connection, "ping"), "pong");

  EXPECT_EQ(shorter.get().error(), AppError::rpc(reply_timeout_text(1)));
  const double shorter_after = seconds_since(began);
  EXPECT_EQ(longer.get().error(), AppError::rpc(reply_timeout_text(5)));
  const double longer_after = seconds_since(began);
  // The clock was started before either request was sent, so each measured time includes a little
  // extra and the lower bounds hold for both.
  EXPECT_GE(shorter_after, 0.95);
  EXPECT_LT(shorter_after, 3.5);  // long before the longer one's 5 s
  EXPECT_GE(longer_after, 4.95);
  EXPECT_LT(longer_after, 6.5);
  EXPECT_EQ(fixture::block_on(connection->waiting_requests()), 0u);
}

TEST(Connection, CloseBehindFramesInLineSendsThemWholeThenFailsTheRest) {
  FixtureServer server;
  server.on_method("hang", [](const Request&, const Peer&) { return Script{}; });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  constexpr int kCount = 64;
  using Results = std::vector<AppResult<Json>>;
  auto results = fixture::block_on([](std::shared_ptr<Connection> connection) -> Task<Results> {
    std::vector<std::optional<AppResult<Json>>> slots(kCount);
    std::atomic<int> done{0};
    for (int i = 0; i < kCount; ++i) {
      spawn([](std::shared_ptr<Connection> connection, std::optional<AppResult<Json>>& slot,
               std::atomic<int>& done) -> Task<void> {
        std::string method = "hang";
        slot = co_await connection->request(std::move(method), Json::object(), 30);
        ++done;
      }(connection, slots[i], done));
    }
    // Called without waiting for any of the 64 frames to go out, so the close can meet requests at
    // different stages. How many reach the server is not fixed, which is why the test checks each
    // frame but never their number.
    co_await connection->close();
    while (done < kCount) co_await fixture::sleep_for(5ms);
    std::vector<AppResult<Json>> out;
    for (auto& slot : slots) out.push_back(std::move(*slot));
    co_return out;
  }(connection));
  // The error is the same whether a request's frame had gone out or was still in line.
  for (const auto& result : results) EXPECT_EQ(result.error(), kSessionClosed);

  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_TRUE(server.connections().at(0).close_frame);
  // Whatever got out before the Close frame went out whole.
  const auto frames = server.frames();
  // Starts at 1 to skip the connect's ping. The parse is told not to throw: a frame cut short
  // gives a discarded value, which is not an object and so fails the check with its payload shown.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const Json parsed = Json::parse(frames[i].payload, nullptr, false);
    EXPECT_TRUE(parsed.is_object() && parsed.value("method", "") == "hang") << frames[i].payload;
  }
  EXPECT_EQ(request(connection, "ping").error(), kSessionClosed);
}

TEST(Connection, ServerEndingTheConnectionFailsEveryWaitingRequest) {
  const std::vector<std::pair<const char*, fixture::Action>> endings = {
      {"close frame", fixture::close_frame()},
      {"fin", fixture::fin()},
      {"reset", fixture::reset()},
  };
  for (const auto& [name, ending] : endings) {
    SCOPED_TRACE(name);
    FixtureServer server;
    server.on_method("hang", [](const Request&, const Peer&) { return Script{}; });
    // The handler keeps its own copy of the ending. The 100 ms wait comes first, and the request
    // named end never gets a reply either, so four requests in all are waiting when the connection
    // goes down.
    server.on_method("end", [ending = ending](const Request&, const Peer&) {
      return Script{fixture::wait(100ms), ending};
    });
    auto connection = open_ok(server.profile());
    ASSERT_TRUE(connection);
    const auto began = Clock::now();
    std::vector<std::future<AppResult<Json>>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(start(connection, "hang"));
    // All three on the wire (after the ping) before the server ends it.
    ASSERT_TRUE(server.wait_until([&] { return server.frames().size() == 4; }));
    waiting.push_back(start(connection, "end"));
    for (auto& result : waiting) {
      auto got = result.get();
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), kSessionClosed);
    }
    EXPECT_LT(seconds_since(began), 10.0);  // at once, not by the 30 s time-out

    // The connection has ended: the next requests fail at once, unsent.
    EXPECT_TRUE(connection->ended());
    // Only the kind is checked for the first request after the end, so its text may differ; from
    // the second one on the exact session-closed error is required.
    auto after = request(connection, "ping");
    ASSERT_FALSE(after.ok());
    EXPECT_TRUE(after.error().is(AppError::Kind::Connect)) << after.error().debug();
    auto later = request(connection, "ping");
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), kSessionClosed);
  }
}

TEST(Connection, CloseFailsWaitersAtOnceAndSendsACloseFrame) {
  FixtureServer server;
  server.on_method("hang", [](const Request&, const Peer&) { return Script{}; });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  std::vector<std::future<AppResult<Json>>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(start(connection, "hang"));
  ASSERT_TRUE(server.wait_until([&] { return server.frames().size() == 4; }));

  const auto begin = Clock::now();
  fixture::block_on(connection->close());
  for (auto& result : waiting) EXPECT_EQ(result.get().error(), kSessionClosed);
  EXPECT_LT(seconds_since(begin), 10.0);  // at once, not by the 30 s time-out

  ASSERT_TRUE(server.wait_for_end(0));
  const auto record = server.connections().at(0);
  EXPECT_TRUE(record.close_frame);
  EXPECT_FALSE(record.close_code.has_value());  // no status code

  // Later requests fail at once without a send; a second close changes nothing.
  EXPECT_EQ(request(connection, "ping").error(), kSessionClosed);
  fixture::block_on(connection->close());
  EXPECT_EQ(request(connection, "ping").error(), kSessionClosed);
  // Still the ping and the three hanging requests. The later pings added nothing, and the Close
  // frame is recorded apart from these frames.
  EXPECT_EQ(server.frames().size(), 4u);
}

TEST(Connection, ReleaseOfTheLastHolderStopsTheReaderWithoutACloseFrame) {
  FixtureServer server;
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  // The weak pointer must expire as soon as the test lets go. This holds only if the background
  // reader does not keep the connection alive with a shared pointer of its own; otherwise an
  // abandoned connection would never end.
  std::weak_ptr<Connection> watch = connection;
  connection.reset();
  EXPECT_TRUE(watch.expired());
  ASSERT_TRUE(server.wait_for_end(0));
  EXPECT_FALSE(server.connections().at(0).close_frame);
}

TEST(Connection, ReaderSurvivesFramesItCannotRoute) {
  FixtureServer server;
  // Returning nullopt leaves a request to the fixture's usual answer, which the connect's ping and
  // the last ping need. For echo, the real reply goes behind all the malformed frames, so the
  // reader has to get past every one of them to deliver it.
  server.set_responder([](const Request& request, const Peer&) -> std::optional<Script> {
    if (request.method != "echo") return std::nullopt;
    const auto id = request.id.get<std::uint64_t>();
    // The second id is for replies that match no request. This test uses ids up to about a
    // thousand, so adding 10^12 keeps it clear of every real one.
    Script script = fixture::malformed_frames(request.id, id + 1'000'000'000'000ull);
    script.push_back(fixture::send_json(fixture::ok_reply(request.id, request.params)));
    return script;
  });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  constexpr int kRequests = 1000;
  constexpr int kConcurrent = 50;
  // Builds one set only to count its frames; the ids do not matter here. The final check needs at
  // least 10 per request, as 10 times 1000 requests makes the 10,000 frames it asks for.
  const std::size_t per_request = fixture::malformed_frames(1, 2).size();
  auto failures = fixture::block_on([](std::shared_ptr<Connection> connection) -> Task<int> {
    std::atomic<int> failures{0};
    for (int batch = 0; batch < kRequests / kConcurrent; ++batch) {
      // Counts a single batch of 50, and there are 1000 / 50 = 20 batches. The tasks hold a
      // reference to it, so the batch must be waited out before the counter goes out of scope.
      std::atomic<int> done{0};
      for (int i = 0; i < kConcurrent; ++i) {
        spawn([](std::shared_ptr<Connection> connection, int n, std::atomic<int>& failures,
                 std::atomic<int>& done) -> Task<void> {
          Json params = {{"n", n}};
          std::string method = "echo";
          // The params are copied into the request because they are compared with the reply
          // afterwards. Each n from 0 to 999 is used once, so a reply that reached the wrong
          // caller counts as a failure.
          auto result = co_await connection->request(std::move(method), params, 30);
          if (!result.ok() || *result != params) ++failures;
          ++done;
        }(connection, batch * kConcurrent + i, failures, done));
      }
      while (done < kConcurrent) co_await fixture::sleep_for(1ms);
    }
    co_return failures.load();
  }(connection));
  EXPECT_EQ(failures, 0);
  EXPECT_GE(per_request * kRequests, 10'000u);
  EXPECT_EQ(*request(connection, "ping"), "pong");
}

TEST(Connection, RepliesNestedTooDeepAreIgnoredLikeFramesThatCannotBeRouted) {
  using fixture::Nesting;
  // "deep" is answered with a result `levels` deep; its frame is one deeper.
  FixtureServer server;
  server.on_method("deep", [](const Request& request, const Peer&) {
    const auto levels = request.params.at("levels").get<std::size_t>();
    const auto nesting = request.params.at("objects") ? Nesting::Objects : Nesting::Arrays;
    return Script{fixture::send_text(fixture::deep_reply_text(request.id, levels, nesting))};
  });
  // The ignored ones wait out a short time-out; the answered ones have long
  // enough for all of them to be read first, on a busy machine too.
  ConnectLimits limits = quick_limits();
  limits.request = {1, 30};
  auto connection = open_ok(server.profile(), limits);
  ASSERT_TRUE(connection);
  // The reply object around the result adds one level: a result of max_depth - 1 makes a frame of
  // exactly max_depth, which is still accepted, and one level more is ignored. The cases test both
  // sides of that edge, for arrays and for objects.
  const std::size_t deepest = JsonLimits::max_depth - 1;  // the frame at the limit
  struct Case {
    std::size_t levels;
    bool objects;
    bool answered;
  } cases[] = {
      {deepest, false, true},     {deepest, true, true},  {deepest + 1, false, false},
      {deepest + 1, true, false}, {10'000, false, false}, {10'000, true, false},
      {100'000, false, false},    {100'000, true, false},
  };
  // All at once on the one connection; the answered ones arrive among the
  // ignored frames.
  std::vector<std::future<AppResult<Json>>> results;
  for (const Case& c : cases) {
    // The time-out follows the expected outcome: 1 second for replies that will be ignored, so the
    // test ends soon, and 30 for those that must arrive.
    results.push_back(start(connection, "deep", {{"levels", c.levels}, {"objects", c.objects}},
                            c.answered ? 30 : 1));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.levels) + (c.objects ? " objects" : " arrays"));
    auto result = results[i].get();
    if (!c.answered) {
      ASSERT_FALSE(result.ok());
      // An ignored reply gives its caller no error of its own; the request simply runs into its
      // time-out, and the connection stays open for the others.
      EXPECT_EQ(result.error(), AppError::rpc(reply_timeout_text(1)));
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().debug();
    const auto text =
        fixture::deep_reply_text(1, c.levels, c.objects ? Nesting::Objects : Nesting::Arrays);
    // The expected value is parsed from the same generated text with id 1. The id differs from the
    // real reply's, but only the result is compared.
    EXPECT_EQ(*result, Json::parse(text)["result"]);
  }
  // The reader is still there.
  EXPECT_EQ(*request(connection, "ping"), "pong");
}

TEST(Connection, LargeRepliesAndTheMessageLimit) {
  FixtureServer server;
  server.on_method("big", [](const Request& request, const Peer&) {
    const std::size_t bytes = request.params.at("bytes").get<std::size_t>();
    return Script{fixture::send_json(fixture::ok_reply(request.id, std::string(bytes, 'x')))};
  });
  auto connection = open_ok(server.profile());
  ASSERT_TRUE(connection);
  // 16 MiB, or 16,777,216 characters, must pass under the default limits.
  auto big = request(connection, "big", {{"bytes", 16u << 20}});
  ASSERT_TRUE(big.ok()) << big.error().debug();
  EXPECT_EQ(big->get_ref<const std::string&>().size(), 16u << 20);

  // A message over the WebSocket layer's limit is a read error: the reader ends.
  ConnectLimits limits;
  limits.max_message_bytes = 1u << 20;
  auto small = open_ok(server.profile(), limits);
  ASSERT_TRUE(small);
  // A 2 MiB reply against a limit of 1 MiB ends the whole connection, so the caller gets the
  // session-closed error, unlike a reply nested too deep, which costs only its own request.
  EXPECT_EQ(request(small, "big", {{"bytes", 2u << 20}}).error(), kSessionClosed);
}

}  // namespace
}  // namespace torvek
