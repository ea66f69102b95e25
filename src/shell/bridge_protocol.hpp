// The wire rules of the bridge between the page and the shell, without I/O.
//
// Page -> shell: the injected script posts one text per call, a JSON object
// {"id": call number, "cmd": name, "args": argument object as JSON text}.
// Shell -> page: every reply, channel message and event is one JSON envelope,
// {"kind": "reply", "id", "ok", "value"} or {"kind": "callback", "id", "payload"},
// built from values, serialised once by the JSON library and handed to the
// page as a JavaScript string literal that the page only ever JSON.parse()s:
// no value from the backend is ever spliced into script text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace torvek::shell {

// The shell's URL scheme and host; "torvek://app" is the pages' origin.
inline constexpr std::string_view kScheme = "torvek";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kOrigin = "torvek://app";
// The name under which the injected script posts its messages.
inline constexpr std::string_view kMessageHandlerName = "torvek";
// A channel reference is this prefix followed by the page callback's id.
inline constexpr std::string_view kChannelPrefix = "__TORVEK_CHANNEL__:";

// The injected bridge script and its "sha256-{base64}" hash (generated at build time).
std::string_view bridge_script();
std::string_view bridge_script_hash();

// True when `uri` belongs to the pages' own origin ("torvek://app" followed
// by the end, "/", "?" or "#").
bool is_own_origin(std::string_view uri);

// The URL of an asset path of the embedded pages ("index.html" -> "torvek://app/index.html").
std::string asset_url(std::string_view path);

struct PageMessage {
  std::uint64_t id = 0;
  std::string command;
  std::string arguments;  // JSON text as the page wrote it
};

// Reads one posted message; an error text when it is not of the bridge's form.
Result<PageMessage, std::string> parse_page_message(std::string_view text);

std::string channel_reference(std::uint32_t callback_id);
// The callback id of a channel reference, or nothing.
std::optional<std::uint32_t> parse_channel_reference(std::string_view reference);

// `text` as a JavaScript string literal: JSON string syntax with U+2028 and
// U+2029 escaped too (invalid UTF-8 is replaced by U+FFFD).
std::string js_string_literal(std::string_view text);

// The script that hands one envelope to the page: the envelope's compact
// JSON text as one string literal.
std::string delivery_script(const nlohmann::ordered_json& envelope);

// Envelopes and the payloads of callback deliveries, with their own keys in
// byte order. Every object inside keeps the key order it was written in.
nlohmann::ordered_json reply_envelope(std::uint64_t call_id, bool ok, nlohmann::ordered_json value);
nlohmann::ordered_json callback_envelope(std::uint32_t callback_id, nlohmann::ordered_json payload);
nlohmann::ordered_json channel_message_payload(std::uint64_t index, nlohmann::ordered_json message);
nlohmann::ordered_json channel_end_payload(std::uint64_t index);
nlohmann::ordered_json event_payload(std::string_view event, std::uint64_t subscription_id,
                                     nlohmann::ordered_json payload);

// Parses the JSON text of an event's payload or a channel message for an
// envelope, keeping the key order of the text.
Result<nlohmann::ordered_json, std::string> parse_json_value(std::string_view json_text);

}  // namespace torvek::shell
