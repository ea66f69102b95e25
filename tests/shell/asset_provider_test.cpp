/*
 * Checks how embedded files are looked up, decompressed, typed and given a content security
 * policy, using a small site held in memory. Table compresses literal texts with brotli_stored and
 * owns the buffers; site() builds one such table on first use, and provider() makes a fresh
 * AssetProvider over its view. The provider tests then ask for request paths and compare the
 * served path, body, type and policy. The last tests feed damaged, empty and large data to the
 * provider or directly to brotli_decompress.
 */
#include "shell/asset_provider.hpp"

#include <gtest/gtest.h>

#include "shell/brotli_fixture.hpp"

namespace torvek::shell {
namespace {

using testing::brotli_stored;

// script-src stands in the middle, so the tests can tell a hash added to that directive from one
// added at the end of the policy.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src 'self'; worker-src 'self' blob:; "
    "frame-src 'self'; object-src 'none'; form-action 'self'; base-uri 'self'";

// Owns the compressed bytes that the entries in assets refer to. Moving a Table keeps those
// buffers in place; a copy would have entries that still point into the original.
struct Table {
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<EmbeddedAsset> assets;
  std::vector<PageScriptHash> hashes;

  Table(std::initializer_list<std::pair<std::string_view, std::string_view>> files) {
    data.reserve(files.size());
    for (const auto& [path, content] : files) {
      data.push_back(brotli_stored(content));
      assets.push_back({path, data.back()});
    }
  }
  // Borrows from this table, which must outlive whatever uses the view.
  EmbeddedAssets view() const { return {assets, hashes}; }
};

// The static table lives until the process exits, so views handed to providers stay valid in each
// test.
const Table& site() {
  static const Table table = [] {
    Table t{{"/index.html", "<!doctype html><p>shell</p>"},
            {"/about.html", "<p>about</p>"},
            {"/docs/index.html", "<p>docs</p>"},
            {"/assets/index-abc.js", "console.log(1)"},
            {"/assets/index-abc.css", "body{}"},
            {"/favicon.png", "\x89PNG"}};
    // Only the index page has a hash of its own; "/about.html" stands for a page without one.
    t.hashes = {{"/index.html", "sha256-PAGE="}};
    return t;
  }();
  return table;
}

AssetProvider provider() {
  return AssetProvider(site().view(), std::string(kPolicy), {"sha256-BRIDGE="});
}

// Lookup tries the exact path, then a page named "{path}.html" or an index.html in that directory,
// and falls back to "/index.html". A missing script thus gets the shell page as well, not a
// failure.
TEST(AssetProvider, ResolvesWithThePageShellFallbacks) {
  const auto assets = provider();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/missing", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/Index.html", "/index.html"},  // exact paths only: a miss serves the shell
      {"favicon.png", "/favicon.png"},
  };
  for (const auto& [request, served] : cases) {
    EXPECT_EQ(assets.resolve(request), std::optional<std::string>(served)) << request;
  }
}

// The byte 0x89 in the PNG body is not valid UTF-8 on its own, so it also shows that bodies are
// passed on as bytes, not as text.
TEST(AssetProvider, ServesDecompressedBodiesWithTheirContentTypes) {
  const auto assets = provider();
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"/", "text/html", "<!doctype html><p>shell</p>"},
      {"/unknown/route", "text/html", "<!doctype html><p>shell</p>"},
      {"/assets/index-abc.js", "text/javascript", "console.log(1)"},
      {"/assets/index-abc.css", "text/css", "body{}"},
      {"/favicon.png", "image/png", "\x89PNG"},
  };
  for (const auto& [request, type, body] : cases) {
    auto response = assets.get(request);
    ASSERT_TRUE(response) << request;
    EXPECT_EQ(response->content_type, type) << request;
    EXPECT_EQ(response->body, body) << request;
  }
}

// The extension is what follows the last dot of the last path segment, in any letter case: "a.HTM"
// is HTML, "a.tar.gz" counts as "gz", and the dot in "/dir.d/file" does not count.
TEST(AssetProvider, ContentTypeFollowsTheFileName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a.html", "text/html"},
      {"/a.HTM", "text/html"},
      {"/a.mjs", "text/javascript"},
      {"/a.json", "application/json"},
      {"/a.svg", "image/svg+xml"},
      {"/a.woff2", "font/woff2"},
      {"/a.jpeg", "image/jpeg"},
      {"/a.wasm", "application/wasm"},
      {"/a.tar.gz", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(AssetProvider, HtmlCarriesThePolicyWithPageAndBridgeHashes) {
  const auto assets = provider();
  // Hashes follow the sources already in script-src, the page's own before the bridge's.
  const std::string expected =
      "default-src 'self'; script-src 'self' 'sha256-PAGE=' 'sha256-BRIDGE='; "
      "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
      "connect-src 'self'; worker-src 'self' blob:; frame-src 'self'; object-src 'none'; "
      "form-action 'self'; base-uri 'self'";
  // "/somewhere" is served by the fallback and still gets the index page's hash: hashes go by the
  // file served, not by the path requested.
  for (std::string_view request : {"/", "/index.html", "/somewhere"}) {
    auto response = assets.get(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->content_security_policy, expected) << request;
  }
  // A page without hashes of its own gets only the global one.
  auto about = assets.get("/about");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->content_security_policy, policy_with_script_hashes(kPolicy, {"sha256-BRIDGE="}));
  // Other files carry no policy.
  auto script = assets.get("/assets/index-abc.js");
  ASSERT_TRUE(script);
  EXPECT_FALSE(script->content_security_policy);
}

TEST(AssetProvider, PolicyHashesGoIntoScriptSrcOnly) {
  // Without a script-src, a new one is appended that holds just the hashes; the sources of
  // default-src are not copied into it.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'", {"sha256-A"}),
            "default-src 'self'; script-src 'sha256-A'");
  // script-src-elem begins with the same letters but is another directive and must stay as it is;
  // the empty script-src takes the hash.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'; script-src; x", {"sha256-A"}),
            "script-src-elem 'self'; script-src 'sha256-A'; x");
  // With no hashes the policy comes back unchanged.
  EXPECT_EQ(policy_with_script_hashes(kPolicy, {}), kPolicy);
}

TEST(AssetProvider, DamagedDataIsAnErrorNotAPage) {
  // The first seven bytes of the valid stream in the BrotliDecompress test, so the data breaks off
  // in the middle.
  static const std::uint8_t damaged[] = {0x1f, 0x16, 0x00, 0xf8, 0x8d, 0x94, 0x6e};
  static const EmbeddedAsset assets[] = {{"/index.html", damaged}};
  AssetProvider provider({assets, {}}, std::string(kPolicy), {});
  EXPECT_FALSE(provider.get("/"));

  // With no files at all, even the fallback page is missing, so the request fails.
  AssetProvider empty({}, std::string(kPolicy), {});
  EXPECT_FALSE(empty.get("/"));
}

TEST(BrotliDecompress, ReadsRealAndStoredStreams) {
  // `brotli` of "hello hello hello hello".
  static const std::uint8_t real[] = {0x1f, 0x16, 0x00, 0xf8, 0x8d, 0x94, 0x6e, 0xde, 0x44, 0x55,
                                      0x86, 0x96, 0x6c, 0x20, 0x6f, 0x21, 0x4f, 0x1c, 0xe0, 0x38};
  auto text = brotli_decompress(real);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "hello hello hello hello");

  // More than one stored block can hold: brotli_stored splits it into four of 65536 bytes and one
  // of 37856, which the decoder must join.
  const std::string large(300000, 'x');
  auto big = brotli_decompress(brotli_stored(large));
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, large);

  auto truncated = brotli_stored("abc");
  // The last byte holds just the end marker. "abc" itself is complete, yet a stream without its
  // end must be refused.
  truncated.pop_back();
  EXPECT_FALSE(brotli_decompress(truncated));
}

}  // namespace
}  // namespace torvek::shell
