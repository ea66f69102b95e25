// Serves the embedded assets on the shell's URL scheme of a web context.
#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "shell/asset_provider.hpp"

namespace torvek::shell {

// Registers "torvek" on `context` (a secure, CORS-enabled scheme whose origin
// is "torvek://app") with `provider` answering every request.
void register_asset_scheme(WebKitWebContext* context,
                           std::shared_ptr<const AssetProvider> provider);

}  // namespace torvek::shell
