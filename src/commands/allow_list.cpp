#include "commands/allow_list.hpp"

#include <array>
#include <utility>

namespace torvek {

namespace {
using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 41> kAllowed = {{
    {"sw", "logs"},
    {"sw", "logfile"},
    {"log", "ssh"},
    {"log", "waf"},
    {"log", "audit"},
    {"log", "units"},
    {"log", "system"},
    {"log", "sources"},
    {"log", "firewall"},
    {"site", "log"},
    {"site", "list"},
    {"cron", "log"},
    {"cron", "list"},
    {"cron", "history"},
    {"server", "health"},
    {"server", "version"},
    {"server", "update_history"},
    {"backup", "list"},
    {"backup", "usage"},
    {"backup", "prune"},
    {"backup", "create"},
    {"backup", "delete"},
    {"backup", "restore"},
    {"process", "list"},
    {"process", "kill"},
    {"network", "bl_nets"},
    {"network", "whitelist"},
    {"network", "blacklist"},
    {"network", "firewall.ports"},
    {"security", "overview"},
    {"database", "list"},
    {"database", "engines"},
    {"firewall", "icmp"},
    {"firewall", "port_action"},
    {"software", "list"},
    {"settings", "get"},
    {"whitelist", "add"},
    {"whitelist", "list"},
    {"whitelist", "remove"},
    {"blacklist", "add"},
    {"blacklist", "remove"},
}};
}  // namespace

bool is_allowed_rpc(std::string_view domain, std::string_view op) noexcept {
  for (const auto& [d, o] : kAllowed)
    if (d == domain && o == op) return true;
  return false;
}

}  // namespace torvek
