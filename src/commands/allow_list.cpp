/*
 * Permits a pair only if the operation table lists it with an open gate; unlisted pairs are
 * refused.
 */
#include "commands/allow_list.hpp"

#include "pool/server_operations.hpp"

namespace torvek {

bool is_allowed_rpc(std::string_view domain, std::string_view op) noexcept {
  const ServerOperation* operation = find_server_operation(domain, op);
  return operation && operation->gate == Gate::Open;
}

}  // namespace torvek
