// The compiled-in application context: identity, the one window, the content
// security policy, the permissions of the page, the embedded assets (from
// dist/, generated at build time) and the default window icon.
#pragma once

#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace torvek {

// The policy sent with every page, before the script hashes are added.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src 'self'; worker-src 'self' blob:; "
    "frame-src 'self'; object-src 'none'; form-action 'self'; base-uri 'self'";

// The identity (generated from cmake/identity.cmake) and the one window,
// without the assets.
shell::Identity app_identity();
shell::WindowConfig main_window_config();

// The window-label pattern "main" to which every granted permission is bound.
shell::WindowPattern main_window_pattern();

// Builds the whole context; called once, on the start-up thread.
shell::Context build_context();

// The body of the start-up thread: builds the context into `slot`.
void context_thread_entry(std::optional<shell::Context>* slot);

}  // namespace torvek
