/*
 * The text comes from nlohmann's dump with its replace handler, since the default one throws on
 * invalid UTF-8; json_quoted first wraps its text as a JSON string value.
 */
#include "core/json_text.hpp"

#include <nlohmann/json.hpp>

namespace torvek {

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_quoted(std::string_view text) { return compact_json(nlohmann::json(text)); }

}  // namespace torvek
