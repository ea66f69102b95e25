/*
 * Assembles the value the shell starts from, with the asset provider taking the security policy
 * and the bridge script's hash together. The window's label and the grant's pattern are both
 * "main", and that match ties the default permissions to the window. Built-in data that turns out
 * unusable ends in a panic, since build_context has no error return.
 */
#include "lib/context.hpp"

#include "core/panic.hpp"

namespace torvek {

namespace interface_assets {
// Generated from dist/ by the build (tools/embed_assets.mjs).
shell::EmbeddedAssets embedded_assets();
}  // namespace interface_assets

shell::WindowConfig main_window_config() {
  shell::WindowConfig window;
  // Must keep matching main_window_pattern, or the window loses its permissions.
  window.label = "main";
  window.title = "TORVEK Desktop";
  window.url = "index.html";
  window.width = 1280;
  window.height = 800;
  window.min_width = 960;
  window.min_height = 640;
  window.center = false;
  return window;
}

shell::WindowPattern main_window_pattern() {
  auto pattern = shell::WindowPattern::compile("main");
  if (!pattern) panic("the window pattern does not compile: " + pattern.error());
  return std::move(pattern).value();
}

shell::Context build_context() {
  shell::Context context;
  context.identity = app_identity();
  context.windows.push_back(main_window_config());
  context.assets =
      shell::AssetProvider(interface_assets::embedded_assets(), std::string(kContentSecurityPolicy),
                           {std::string(shell::bridge_script_hash())});
  context.permissions = shell::PermissionAuthority(
      {shell::PermissionGrant{main_window_pattern(), shell::default_permissions()}});

  // The window icon is the favicon's pixels.
  if (auto favicon = context.assets.find("/favicon.png")) {
    // The provider hands out the asset still brotli-compressed, so it is unpacked before the PNG
    // is decoded. A missing favicon only leaves the icon unset; a broken one panics.
    auto png = shell::brotli_decompress(*favicon);
    if (!png) panic("the embedded favicon does not decompress: " + png.error().message);
    const auto& bytes = png.value();
    auto icon =
        shell::decode_icon({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!icon) panic(icon.error());
    context.default_window_icon = std::move(icon).value();
  }
  return context;
}

void context_thread_entry(std::optional<shell::Context>* slot) { slot->emplace(build_context()); }

}  // namespace torvek
