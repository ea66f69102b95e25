// Reads the delivery scripts that the shell hands to the page back into
// their envelopes, the way the page's bridge does: strip the one call and
// parse the string literal's JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace torvek::shell::testing {

// The envelope's JSON text, as the page hands it to JSON.parse().
inline std::string delivery_text(const std::string& script) {
  const std::string prefix = "window.__TORVEK_IPC__.deliver(";
  const std::string suffix = ");";
  EXPECT_TRUE(script.starts_with(prefix)) << script;
  EXPECT_TRUE(script.ends_with(suffix)) << script;
  const auto literal = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
  // The argument must be exactly one string literal: nothing else can run.
  const auto text = nlohmann::json::parse(literal);
  EXPECT_TRUE(text.is_string()) << literal;
  return text.get<std::string>();
}

inline nlohmann::json read_delivery(const std::string& script) {
  return nlohmann::json::parse(delivery_text(script));
}

}  // namespace torvek::shell::testing
