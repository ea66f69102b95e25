// The reply router and the reading of a reply against a plain parse of the
// frame: a frame is routed exactly when it is an object with a
// non-negative integer "id", with the value the plain parse reads, and the
// reply's result or failure is the one that value holds. Deep frames are
// included: they must not crash the router, which may drop frames nested
// deeper than its limit.
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_received.hpp"
#include "fuzz_check.hpp"
#include "rpc/protocol.hpp"

using namespace torvek;

namespace {

// Up to this nesting every routable frame must be routed.
constexpr std::size_t kRoutedDepth = 128;

// The deepest nesting of arrays and objects, without recursion (the
// frames may nest far deeper than the stack allows).
std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

bool names_lost_connection(const std::string& text) {
  return text.find("연결이 끊겼") != std::string::npos ||
         text.find("세션이 종료") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // The plain parse sees a NUL byte as the end of its input; no JSON text
  // holds one, so such a text is no JSON at all.
  const nlohmann::json plain = holds_nul(text) ? nlohmann::json(nlohmann::json::value_t::discarded)
                                               : nlohmann::json::parse(text, nullptr, false);
  const auto id = plain.is_object() ? plain.find("id") : plain.end();
  const bool routable = plain.is_object() && id != plain.end() && id->is_number_unsigned();
  // Values deeper than the limit are compared only by their id: comparing
  // them whole would recurse as deep as they nest.
  const bool shallow = plain.is_discarded() || depth_of(plain) <= kRoutedDepth;

  auto routed = route_reply_frame(text);
  if (shallow) fuzz::require(routed.has_value() == routable, "routed unlike the plain parse");
  if (!routed) return 0;
  fuzz::require(routable, "routed a frame without a usable id");
  fuzz::require(routed->id == id->get<std::uint64_t>(), "routed to another id");
  if (shallow) fuzz::require(routed->reply == plain, "routed reply differs from the plain parse");

  auto result = interpret_reply(std::move(routed->reply));
  const auto ok = plain.find("ok");
  if (ok != plain.end() && ok->is_boolean() && !ok->get<bool>()) {
    fuzz::require(!result.ok(), "a reply with \"ok\": false succeeded");
    const auto error = plain.find("error");
    const std::string expected =
        error != plain.end() && error->is_string() ? error->get<std::string>() : "알 수 없는 오류";
    fuzz::require(result.error().detail() == expected, "failure text differs");
    const auto kind =
        names_lost_connection(expected) ? AppError::Kind::Connect : AppError::Kind::Rpc;
    fuzz::require(result.error().kind() == kind, "failure of the wrong kind");
    return 0;
  }
  fuzz::require(result.ok(), "a reply without \"ok\": false failed");
  const auto inner = plain.find("result");
  if (shallow) {
    fuzz::require(*result == (inner != plain.end() ? *inner : plain), "result differs");
  }
  return 0;
}
