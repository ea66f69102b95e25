/*
 * Checks the allow list pair by pair: domain and operation must both match exactly, so another
 * case, a trailing space or a shortened operation name is refused, and so is a pair of empty
 * strings.
 */
#include <gtest/gtest.h>

#include "commands/allow_list.hpp"

namespace torvek {
namespace {

TEST(AllowList, ExactPairsOnly) {
  struct Case {
    const char* domain;
    const char* op;
    bool allowed;
  } cases[] = {
      {"log", "audit", true},
      {"Log", "audit", false},
      {"log", "Audit", false},
      {"network", "firewall.ports", true},
      {"network", "firewall", false},
      {"blacklist", "list", false},
      {"blacklist", "add", true},
      {"whitelist", "remove", true},
      {"firewall", "port_action", true},
      {"backup", "restore", true},
      {"process", "kill", true},
      {"log ", "audit", false},
      {"", "", false},
  };
  // The streamed pair names the failing row.
  for (const auto& c : cases)
    EXPECT_EQ(is_allowed_rpc(c.domain, c.op), c.allowed) << c.domain << "." << c.op;
}

}  // namespace
}  // namespace torvek
