#include <gtest/gtest.h>

#include <set>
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

}  // namespace
}  // namespace torvek
