// Free-form JSON values as the commands reply them: compact, object keys in
// byte order, bytes that are not UTF-8 replaced.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace torvek::commands {

inline std::string reply_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace torvek::commands
