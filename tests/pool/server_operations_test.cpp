#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "pool/server_operations.hpp"

namespace torvek {
namespace {

// What rpc_call promises (41 pairs in 15 domains) and the retry rule's 31
// reads, each pair once.
TEST(ServerOperations, TableHoldsTheCountsThatTheProgramPromises) {
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  std::set<std::string_view> open_domains;
  std::size_t open = 0, reads = 0;
  for (const ServerOperation& operation : server_operations()) {
    EXPECT_TRUE(pairs.emplace(operation.domain, operation.op).second)
        << operation.domain << "." << operation.op << " twice";
    if (operation.gate == Gate::Open) {
      ++open;
      open_domains.insert(operation.domain);
    } else {
      // A change that rpc_call refuses could never be called at all.
      EXPECT_EQ(operation.access, Access::Read) << operation.domain << "." << operation.op;
    }
    if (operation.access == Access::Read) ++reads;
  }
  EXPECT_EQ(open, 41u);
  EXPECT_EQ(open_domains.size(), 15u);
  EXPECT_EQ(reads, 31u);
}

// Which pairs change the server decides which calls the pool repeats after a
// lost connection: the open changes are exactly these, every other pair reads.
TEST(ServerOperations, TheOpenChangesAreExactlyTheseElevenPairs) {
  const std::set<std::string> expected = {
      "backup.prune",     "backup.create", "backup.delete",        "backup.restore",
      "process.kill",     "firewall.icmp", "firewall.port_action", "whitelist.add",
      "whitelist.remove", "blacklist.add", "blacklist.remove",
  };
  std::set<std::string> changes;
  for (const ServerOperation& operation : server_operations()) {
    std::string name = std::string(operation.domain) + "." + std::string(operation.op);
    if (operation.gate == Gate::Open && operation.access == Access::Change) {
      changes.insert(std::move(name));
    } else if (!expected.contains(name)) {
      EXPECT_EQ(operation.access, Access::Read) << name;
    }
  }
  EXPECT_EQ(changes, expected);
}

}  // namespace
}  // namespace torvek
