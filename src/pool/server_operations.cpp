/*
 * Holds the table of known operations and finds an entry by its domain and op. The table is a
 * compile-time constant, so the span and the pointers given out stay valid for the whole run and
 * need no lock. A look-up that finds nothing returns null, and its callers must choose what an
 * unknown operation means.
 */
#include "pool/server_operations.hpp"

#include <array>

namespace torvek {

namespace {

// The size must match the number of rows: one row too many does not compile, while one too few
// would leave a last entry with empty names and Access::Read. An entry's access decides whether a
// call may be repeated after a connection failure, so an operation that changes the server must
// not be listed as Read.
constexpr std::array<ServerOperation, 42> kOperations = {{
    {"sw", "logs", Access::Read},
    {"sw", "logfile", Access::Read},
    {"log", "ssh", Access::Read},
    {"log", "waf", Access::Read},
    {"log", "audit", Access::Read},
    {"log", "units", Access::Read},
    {"log", "system", Access::Read},
    {"log", "sources", Access::Read},
    {"log", "firewall", Access::Read},
    {"site", "log", Access::Read},
    {"site", "list", Access::Read},
    {"cron", "log", Access::Read},
    {"cron", "list", Access::Read},
    {"cron", "history", Access::Read},
    {"server", "health", Access::Read},
    {"server", "version", Access::Read},
    {"server", "update_history", Access::Read},
    {"backup", "list", Access::Read},
    {"backup", "usage", Access::Read},
    {"backup", "prune", Access::Change},
    {"backup", "create", Access::Change},
    {"backup", "delete", Access::Change},
    {"backup", "restore", Access::Change},
    {"process", "list", Access::Read},
    {"process", "kill", Access::Change},
    {"network", "bl_nets", Access::Read},
    {"network", "whitelist", Access::Read},
    {"network", "blacklist", Access::Read},
    {"network", "firewall.ports", Access::Read},
    {"security", "overview", Access::Read},
    {"database", "list", Access::Read},
    {"database", "engines", Access::Read},
    {"firewall", "icmp", Access::Change},
    {"firewall", "port_action", Access::Change},
    {"software", "list", Access::Read},
    {"settings", "get", Access::Read},
    {"whitelist", "add", Access::Change},
    {"whitelist", "list", Access::Read},
    {"whitelist", "remove", Access::Change},
    {"blacklist", "add", Access::Change},
    {"blacklist", "remove", Access::Change},
    // A reading operation that no page calls (the blacklist page reads
    // network.blacklist): rpc_call refuses it, the retry rule counts it as
    // a read.
    {"blacklist", "list", Access::Read, Gate::Closed},
}};

}  // namespace

std::span<const ServerOperation> server_operations() noexcept { return kOperations; }

// Scans from the start and compares both texts in full: "network" with "firewall.ports" is found,
// "network" with "firewall" is not.
const ServerOperation* find_server_operation(std::string_view domain,
                                             std::string_view op) noexcept {
  for (const ServerOperation& operation : kOperations)
    if (operation.domain == domain && operation.op == op) return &operation;
  return nullptr;
}

}  // namespace torvek
