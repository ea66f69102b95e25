// JSON text as the program writes it everywhere: compact (no white space),
// strings escaped by the standard rules, every other character as UTF-8,
// and bytes that are not UTF-8 replaced by U+FFFD instead of failing.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace torvek {

// Free-form values (object keys in byte order) and fixed records (object
// keys in the order they were written).
std::string compact_json(const nlohmann::json& value);
std::string compact_json(const nlohmann::ordered_json& value);

// `text` as a JSON string, quotes included.
std::string json_quoted(std::string_view text);

}  // namespace torvek
