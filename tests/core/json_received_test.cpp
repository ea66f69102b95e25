// JSON from outside the program: the nesting limit, which the program's own
// reader shares.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/json_received.hpp"

namespace torvek {
namespace {

constexpr std::size_t kLimit = JsonLimits::max_depth;

// The CPU time this thread has used: unlike the wall clock, it stands still
// while the thread waits for a core on a busy machine.
std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string arrays(std::size_t levels, std::string_view inside = "") {
  return std::string(levels, '[') + std::string(inside) + std::string(levels, ']');
}

// {"a":{"a":…{}…}}: `levels` objects.
std::string objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 1; i < levels; ++i) text += R"({"a":)";
  return text + "{}" + std::string(levels - 1, '}');
}

TEST(JsonReceived, DepthLimitAtItsBoundary) {
  struct Case {
    std::string name;
    std::string text;
    bool within;
  };
  // A string full of brackets and escapes, none of which counts.
  const std::string noisy = R"("[{\"[[{\\\"]]\\\\[{")";
  const std::vector<Case> cases = {
      {"arrays at the limit", arrays(kLimit), true},
      {"arrays one over", arrays(kLimit + 1), false},
      {"objects at the limit", objects(kLimit), true},
      {"objects one over", objects(kLimit + 1), false},
      {"objects inside arrays at the limit", arrays(kLimit / 2, objects(kLimit - kLimit / 2)),
       true},
      {"objects inside arrays one over", arrays(kLimit / 2, objects(kLimit - kLimit / 2 + 1)),
       false},
      {"siblings do not add up", "[" + arrays(kLimit - 1) + "," + arrays(kLimit - 1) + "]", true},
      {"brackets inside strings do not count",
       arrays(kLimit, "\"" + std::string(1000, '[') + std::string(1000, '{') + "\"," + noisy),
       true},
      {"an escaped quote does not end the string", arrays(kLimit, R"("\"[[[[","\"{{{{")"), true},
      {"an escaped backslash does end it", arrays(kLimit - 1, R"("\\",[])"), true},
      {"and what follows it counts", arrays(kLimit, R"("\\",[])"), false},
      {"keys are strings too", "{\"" + std::string(200, '{') + "\":" + arrays(kLimit - 1) + "}",
       true},
      {"one over, with strings around", arrays(kLimit + 1, noisy), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(within_json_depth(c.text), c.within);
    // The parse agrees: within the limit the same value as an unbounded
    // parse, over it nothing.
    auto parsed = parse_received_json(c.text);
    ASSERT_EQ(parsed.has_value(), c.within);
    if (c.within) {
      EXPECT_EQ(*parsed, nlohmann::json::parse(c.text));
    }
    // The program's own reader stops at the same depth.
    EXPECT_EQ(json::parse(c.text).ok(), c.within);
  }
}

TEST(JsonReceived, TextsThatAreNoJsonGiveNothing) {
  using namespace std::string_literals;
  const std::string reply = R"({"id":5,"ok":true,"result":{"a":1}})";
  const std::vector<std::string> texts = {
      "", "not json", "[1,", "{\"a\":1} x", "\"unterminated\\",
      // A NUL after the value, before shallow text, deep text or nothing.
      reply + "\0"s, reply + "\0\0{\"id\":6}"s, reply + "\0"s + arrays(kLimit + 10),
      // A NUL inside the value, or inside a string of it.
      "{\"id\":5,\0\"ok\":true}"s, "{\"id\":5,\"ok\":\"a\0b\"}"s};
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 60)));
    EXPECT_FALSE(parse_received_json(text).has_value());
  }
  EXPECT_EQ(parse_received_json(R"( {"id":1,"result":[1,"]"]} )"),
            nlohmann::json::parse(R"({"id":1,"result":[1,"]"]})"));
}

TEST(JsonReceived, HostileDepthIsRefusedWithoutParsing) {
  // 100,000 and 1,000,000 levels: refused at the first bracket over the
  // limit, so the time does not grow with the text.
  for (std::size_t levels : {100'000u, 1'000'000u}) {
    SCOPED_TRACE(levels);
    const std::string text = "{\"id\":1,\"result\":" + arrays(levels) + "}";
    const auto started = thread_cpu_time();
    EXPECT_FALSE(parse_received_json(text).has_value());
    EXPECT_LT(thread_cpu_time() - started, std::chrono::milliseconds(50));
  }
}

}  // namespace
}  // namespace torvek
