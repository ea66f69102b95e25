// The embedded web assets and the provider that serves them on the shell's
// URL scheme: path lookup with the page-shell fallbacks, Brotli
// decompression on every request, the content type from the file name and,
// for HTML, the Content-Security-Policy header with the script hashes added.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace torvek::shell {

// One asset of a generated table: its path (with the leading "/") and its
// Brotli-compressed bytes.
struct EmbeddedAsset {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// The hash of one inline script of a page, as a "sha256-{base64}" source.
struct PageScriptHash {
  std::string_view path;
  std::string_view hash;
};

// What the asset build step generates for a folder of web files.
struct EmbeddedAssets {
  std::span<const EmbeddedAsset> assets;
  std::span<const PageScriptHash> page_hashes;
};

struct AssetResponse {
  std::string path;                                    // the asset actually served
  std::string content_type;                            // from the file name
  std::string body;                                    // decompressed bytes
  std::optional<std::string> content_security_policy;  // HTML only
};

struct BrotliError {
  std::string message;
};

// Brotli-decompresses `compressed`; an error when the data is damaged.
Result<std::string, BrotliError> brotli_decompress(std::span<const std::uint8_t> compressed);

// The MIME type of a file by its extension ("application/octet-stream" when unknown).
std::string content_type_for(std::string_view path);

// `policy` with each hash added to its "script-src" directive as a quoted
// source, in the given order (a "script-src" directive is added when missing).
std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes);

class AssetProvider {
 public:
  AssetProvider() = default;
  // `global_hashes` are added to every HTML page's policy after its own hashes.
  AssetProvider(EmbeddedAssets table, std::string policy, std::vector<std::string> global_hashes);

  // Replaces (or sets) the hashes of one page's inline scripts.
  void set_page_hashes(std::string path, std::vector<std::string> hashes);

  // The asset path that serves `request_path`: "" gives "/index.html"; a miss
  // tries path + ".html", path + "/index.html", then "/index.html".
  // Nothing when even the page shell is missing.
  std::optional<std::string> resolve(std::string_view request_path) const;

  // The response for a request path; an error text when no asset serves it
  // or its data does not decompress.
  Result<AssetResponse, std::string> get(std::string_view request_path) const;

  // The compressed bytes of one exact path, if the table has it.
  std::optional<std::span<const std::uint8_t>> find(std::string_view path) const;

  const std::string& policy() const noexcept { return policy_; }
  // The policy sent with one page: its own hashes, then the global ones.
  std::string policy_for_page(std::string_view path) const;

 private:
  struct Page {
    std::string path;
    std::vector<std::string> hashes;
  };
  std::vector<EmbeddedAsset> assets_;  // sorted by path
  std::vector<Page> pages_;
  std::string policy_;
  std::vector<std::string> global_hashes_;
};

}  // namespace torvek::shell
