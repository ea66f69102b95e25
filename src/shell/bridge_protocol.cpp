/*
 * Turns text posted by the page into checked messages, and backend values into scripts for the
 * page. Inbound text passes through parse_page_message. Outbound, a payload is wrapped in an
 * envelope, and delivery_script serialises and quotes it. The functions keep no state, and parsing
 * reports bad input through the return value because JSON exceptions are switched off.
 */
#include "shell/bridge_protocol.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace torvek::shell {

bool is_own_origin(std::string_view uri) {
  const std::string origin(kOrigin);
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string asset_url(std::string_view path) {
  std::string url(kOrigin);
  if (!path.starts_with('/')) url += '/';
  url += path;
  return url;
}

Result<PageMessage, std::string> parse_page_message(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return Failure{std::string("a bridge message must be a JSON object")};
  }
  const auto id = parsed.find("id");
  const auto cmd = parsed.find("cmd");
  const auto args = parsed.find("args");
  // Only a non-negative whole number passes: -1 and 1.0 are both refused.
  if (id == parsed.end() || !id->is_number_unsigned()) {
    return Failure{std::string("a bridge message needs a numeric \"id\"")};
  }
  if (cmd == parsed.end() || !cmd->is_string()) {
    return Failure{std::string("a bridge message needs a \"cmd\" text")};
  }
  // The arguments stay unparsed text at this stage: "args":"{}" is accepted, while an object
  // written in place is refused.
  if (args == parsed.end() || !args->is_string()) {
    return Failure{std::string("a bridge message needs its \"args\" as JSON text")};
  }
  return PageMessage{id->get<std::uint64_t>(), cmd->get<std::string>(), args->get<std::string>()};
}

std::string channel_reference(std::uint32_t callback_id) {
  return std::string(kChannelPrefix) + std::to_string(callback_id);
}

std::optional<std::uint32_t> parse_channel_reference(std::string_view reference) {
  if (!reference.starts_with(kChannelPrefix)) return std::nullopt;
  const auto digits = reference.substr(kChannelPrefix.size());
  // The largest 32-bit id, 4294967295, has ten digits. Leading zeros are refused so that each id
  // has a single spelling: "0" passes, "07" does not.
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Ten digits can still overflow, as 4294967296 does, which sets the error; the end check catches
  // trailing text such as "12x".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::string js_string_literal(std::string_view text) {
  // Serialise as a JSON string; the library escapes quotes, backslashes and
  // control characters. U+2028 and U+2029 end lines in older JavaScript and
  // are escaped as well.
  std::string literal = json_quoted(text);
  std::string out;
  out.reserve(literal.size());
  for (std::size_t i = 0; i < literal.size(); ++i) {
    // In UTF-8 the two characters are the bytes E2 80 A8 and E2 80 A9. The length test comes
    // before the look-ahead, and i += 2 plus the loop's own step skips all three bytes.
    if (literal[i] == '\xE2' && i + 2 < literal.size() && literal[i + 1] == '\x80' &&
        (literal[i + 2] == '\xA8' || literal[i + 2] == '\xA9')) {
      out += literal[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += literal[i];
    }
  }
  return out;
}

std::string delivery_script(const nlohmann::ordered_json& envelope) {
  // The JSON text is quoted a second time, so {"id":7} is passed as "{\"id\":7}" and reaches the
  // page as a string to parse.
  return "window.__TORVEK_IPC__.deliver(" + js_string_literal(compact_json(envelope)) + ");";
}

Result<nlohmann::ordered_json, std::string> parse_json_value(std::string_view json_text) {
  // Any JSON value is accepted, including null and bare numbers, not just objects.
  auto value = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (value.is_discarded()) return Failure{std::string("the value is not valid JSON")};
  return value;
}

// The envelopes' own keys are written in byte order, as they always were.
// Initializer lists move the values in rather than copying them.
nlohmann::ordered_json reply_envelope(std::uint64_t call_id, bool ok,
                                      nlohmann::ordered_json value) {
  // A list made only of pairs that start with a string becomes a JSON object, and ordered_json
  // keeps the order written here, so a new key must be put in its sorted place.
  return {{"id", call_id}, {"kind", "reply"}, {"ok", ok}, {"value", std::move(value)}};
}

nlohmann::ordered_json callback_envelope(std::uint32_t callback_id,
                                         nlohmann::ordered_json payload) {
  return {{"id", callback_id}, {"kind", "callback"}, {"payload", std::move(payload)}};
}

nlohmann::ordered_json channel_message_payload(std::uint64_t index,
                                               nlohmann::ordered_json message) {
  return {{"index", index}, {"message", std::move(message)}};
}

nlohmann::ordered_json channel_end_payload(std::uint64_t index) {
  return {{"end", true}, {"index", index}};
}

nlohmann::ordered_json event_payload(std::string_view event, std::uint64_t subscription_id,
                                     nlohmann::ordered_json payload) {
  // This id is the subscription's; the callback envelope around the payload carries the page
  // callback's id.
  return {{"event", std::string(event)}, {"id", subscription_id}, {"payload", std::move(payload)}};
}

}  // namespace torvek::shell
