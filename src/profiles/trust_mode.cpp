/*
 * Converts trust modes to and from their JSON names, using the enumerator's value as the index
 * into kTrustModeNames, so both lists must keep the same order.
 */
#include "profiles/trust_mode.hpp"

namespace torvek {

std::string_view trust_mode_name(TrustMode mode) noexcept {
  return kTrustModeNames[static_cast<std::size_t>(mode)];
}

json::Decoded<TrustMode> decode_trust_mode(const json::Value& value) {
  auto index = json::decode_unit_enum(value, "TrustMode", kTrustModeNames);
  if (!index) return std::move(index).error();
  return static_cast<TrustMode>(*index);
}

}  // namespace torvek
