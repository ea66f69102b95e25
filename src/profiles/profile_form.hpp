// The editable fields of the server form, as the profile commands hand them
// to validation and to the store's insert and update. The token and the id
// of the form are handled by the commands themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/trust_mode.hpp"

namespace torvek {

struct ProfileForm {
  std::string label;
  std::string host;
  std::uint16_t port = 0;
  bool use_tls = false;
  TrustMode trust_mode = TrustMode::Strict;
  std::optional<std::string> cert_sha256;  // as typed or pasted; normalised on storing
  std::vector<std::string> tags;
};

}  // namespace torvek
