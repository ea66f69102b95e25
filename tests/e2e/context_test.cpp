// The program's compiled-in context, with the real embedded interface.
#include "lib/context.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <regex>

namespace torvek {
namespace {

// Hashes the text with SHA-256 and writes it in the form a policy's script-src lists, without the
// quotes: "sha256-" and the base64 of the digest.
std::string script_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // The 32 digest bytes become 44 base64 characters and a closing NUL, 45 of the 64 bytes; that
  // NUL ends the string built below.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "sha256-" + std::string(reinterpret_cast<char*>(base64));
}

TEST(Context, IdentityAndTheOneWindow) {
  const auto context = build_context();
  EXPECT_EQ(context.identity.product_name, "Torvek Desktop");
  EXPECT_EQ(context.identity.version, "0.2.0");
  EXPECT_EQ(context.identity.identifier, "dev.torvekpanel.desktop");
  EXPECT_EQ(context.identity.package_name, "torvek-desktop");
  EXPECT_EQ(context.identity.description, "Torvek multi-server fleet desktop client");
  EXPECT_EQ(context.identity.authors, "Torvek");
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& window = context.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "TORVEK Desktop");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 960);
  EXPECT_EQ(window.min_height, 640);
  EXPECT_FALSE(window.max_width || window.max_height);
  EXPECT_FALSE(window.center);
  EXPECT_TRUE(window.resizable && window.decorations && window.visible && window.focus);
  EXPECT_FALSE(window.maximized || window.fullscreen || window.always_on_top);
}

TEST(Context, PolicyAndPermissions) {
  // The configured text, before any script hash is added. A served page's policy is longer: two
  // hashes of 51 characters, each with quotes and a space, make it 229 + 2 * 54 = 337.
  EXPECT_EQ(kContentSecurityPolicy.size(), 229u);
  const auto context = build_context();
  EXPECT_EQ(context.assets.policy(), kContentSecurityPolicy);
  EXPECT_TRUE(context.permissions.allows("main", "event|listen"));
  EXPECT_TRUE(context.permissions.allows("main", "event|unlisten"));
  EXPECT_FALSE(context.permissions.allows("main", "event|emit"));
  // The same command is refused here, as a grant holds for a window label and not for the command
  // alone.
  EXPECT_FALSE(context.permissions.allows("other", "event|listen"));
  EXPECT_TRUE(main_window_pattern().matches("main"));
  // A pattern has to match the whole label; a mere prefix is not enough.
  EXPECT_FALSE(main_window_pattern().matches("main2"));
}

TEST(Context, ThePageShellCarriesTheHashOfItsInlineThemeScript) {
  const auto context = build_context();
  auto page = context.assets.get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->path, "/index.html");
  EXPECT_EQ(page->content_type, "text/html");

  // The hash of the page's one inline script, computed here from the served text.
  const std::regex inline_script("<script>([\\s\\S]*?)</script>");
  std::smatch match;
  // The bare tag passes over scripts with attributes, such as src. The match points into
  // page->body, so the page must stay alive and unchanged while it is read.
  ASSERT_TRUE(std::regex_search(page->body, match, inline_script));
  EXPECT_NE(match[1].str().find("torvek-theme"), std::string::npos);
  // Order counts, as whole strings are compared: 'self', the inline script's hash, then the bridge
  // script's.
  const std::string expected =
      "default-src 'self'; script-src 'self' '" + script_hash(match[1].str()) + "' '" +
      script_hash(shell::bridge_script()) +
      "'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
      "connect-src 'self'; worker-src 'self' blob:; frame-src 'self'; object-src 'none'; "
      "form-action 'self'; base-uri 'self'";
  EXPECT_EQ(page->content_security_policy, expected);

  // Every path the table lacks serves the page shell too.
  auto unknown = context.assets.get("/no/such/page");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->body, page->body);
}

TEST(Context, TheScriptAndStyleSheetThePageNamesAreInTheTable) {
  const auto context = build_context();
  auto page = context.assets.get("/index.html");
  ASSERT_TRUE(page);
  const std::regex reference("(?:src|href)=\"(/[^\"]+)\"");
  int found = 0;
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), reference);
       it != std::sregex_iterator(); ++it) {
    // find, not get: get answers an unknown path with the page shell, so a missing file would go
    // unnoticed.
    EXPECT_TRUE(context.assets.find((*it)[1].str())) << (*it)[1].str();
    ++found;
  }
  // Without a minimum, a page in which the pattern matches nothing would pass.
  EXPECT_GE(found, 3);  // favicon, script, style sheet
}

TEST(Context, TheWindowIconIsTheFaviconsPixels) {
  const auto context = build_context();
  ASSERT_TRUE(context.default_window_icon);
  const auto& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // Four bytes a pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  bool visible = false;
  // Bytes 3, 7, 11 and so on are the alpha values; one that is not zero shows that the icon isn't
  // fully transparent.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) visible = visible || icon.rgba[i] != 0;
  EXPECT_TRUE(visible);
}

}  // namespace
}  // namespace torvek
