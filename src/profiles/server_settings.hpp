// The settings of one server that the user chooses in the server form: one
// record, the base of the stored profile (`ServerProfile`) and of the form's
// arguments (`UpsertProfileArgs`), and what validation and the store's
// insert and update take (`ProfileForm`). It never holds a desktop token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/trust_mode.hpp"

namespace torvek {

struct ServerSettings {
  std::string label;
  std::string host;
  std::uint16_t port = 0;
  bool use_tls = false;
  TrustMode trust_mode = TrustMode::Strict;
  std::optional<std::string> cert_sha256;
  std::vector<std::string> tags;

  friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

}  // namespace torvek
