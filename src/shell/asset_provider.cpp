/*
 * Serves files from a table of Brotli-compressed assets. get() resolves the request to a stored
 * path, decompresses that asset, names its content type and, for HTML, builds a policy from the
 * page's own hashes and the global ones. Lookup is a binary search, which relies on the
 * constructor having sorted the table. Asset paths and bytes are views into the generated data,
 * which must outlive the provider, whereas page hashes are copied. Nothing decompressed is kept
 * between requests.
 */
#include "shell/asset_provider.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace torvek::shell {

namespace {

constexpr std::string_view kPageShell = "/index.html";

// Decides which responses carry a policy. Case does not matter, so "/A.HTML" counts as HTML.
bool ends_with_html(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "html" || ext == "htm";
}

}  // namespace

// Decodes in rounds of at most 64 KiB and collects the output in one string. The unique_ptr
// destroys the decoder on every return path.
Result<std::string, BrotliError> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return Failure{BrotliError{"out of memory for the Brotli decoder"}};

  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    // The decoder advances next_in and lowers available_in itself, so both must survive from round
    // to round; only the output window is reset.
    const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Appended before the status is examined, because the last piece arrives together with
    // SUCCESS. For 100,000 bytes of output, a full round gives 65,536 and the last one 34,464.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The input must be exactly one Brotli stream, so leftover bytes are an error even though
        // decoding succeeded.
        if (available_in != 0) return Failure{BrotliError{"trailing bytes after Brotli data"}};
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      // All input was handed over at the start, so a wish for more means the data ends too early.
      // Empty input ends here as well.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return Failure{BrotliError{"truncated Brotli data"}};
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Failure{
            BrotliError{std::string("damaged Brotli data: ") +
                        BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))}};
    }
  }
}

std::string content_type_for(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  // Extensions must be listed in lower case, since the file's extension is lowered before the
  // comparison.
  static constexpr std::array<Entry, 22> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"svg", "image/svg+xml"},     {"ico", "image/vnd.microsoft.icon"},
      {"avif", "image/avif"},       {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"txt", "text/plain"},
      {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
  }};
  // Only the last path segment is searched for a dot. Otherwise "/v1.2/readme" would yield the
  // extension "2/readme"; here it has none and gets the default type.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& entry : kTypes) {
      if (entry.extension == ext) return std::string(entry.type);
    }
  }
  return "application/octet-stream";
}

std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes) {
  std::string sources;
  // Each source starts with a space, so the joined text can follow a directive directly.
  for (const auto& hash : hashes) sources += " '" + hash + "'";
  if (sources.empty()) return std::string(policy);

  // Find the "script-src" directive (at the start or after a ';').
  std::size_t start = 0;
  // The bound is inclusive so that an empty last directive is still a valid position; the step to
  // end + 1 then passes the size and ends the loop.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto directive = policy.substr(start, end - start);
    const auto lead = directive.find_first_not_of(' ');
    if (lead != std::string_view::npos) {
      auto body = directive.substr(lead);
      // The name must stand alone or be followed by a space, so "script-src-elem" does not match.
      if (body == "script-src" || body.starts_with("script-src ")) {
        auto trail = directive.find_last_not_of(' ');
        // The offset within the directive is turned into one within the policy. In "script-src
        // 'self' ; img-src *" the last non-space is at 16, so the hashes go in at 17, before the
        // space and the semicolon.
        const std::size_t insert_at = start + trail + 1;
        std::string result(policy);
        result.insert(insert_at, sources);
        return result;
      }
    }
    start = end + 1;
  }
  // "default-src 'self'" with a hash h becomes "default-src 'self'; script-src 'h'"; an empty
  // policy becomes just "script-src 'h'".
  std::string result(policy);
  if (!result.empty()) result += "; ";
  result += "script-src" + sources;
  return result;
}

AssetProvider::AssetProvider(EmbeddedAssets table, std::string policy,
                             std::vector<std::string> global_hashes)
    : assets_(table.assets.begin(), table.assets.end()),
      policy_(std::move(policy)),
      global_hashes_(std::move(global_hashes)) {
  // find() does a binary search with this same ordering, so the two must change together.
  std::sort(assets_.begin(), assets_.end(),
            [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.path < b.path; });
  // Gathers the hashes into one Page per path, in table order. Paths in pages_ stay unique, here
  // and in set_page_hashes.
  for (const auto& entry : table.page_hashes) {
    auto page = std::find_if(pages_.begin(), pages_.end(),
                             [&](const Page& p) { return p.path == entry.path; });
    if (page == pages_.end()) {
      pages_.push_back({std::string(entry.path), {}});
      page = std::prev(pages_.end());
    }
    page->hashes.emplace_back(entry.hash);
  }
}

// The new list replaces what the table gave for the page and is not merged with it. An empty list
// leaves the page with only the global hashes.
void AssetProvider::set_page_hashes(std::string path, std::vector<std::string> hashes) {
  for (auto& page : pages_) {
    if (page.path == path) {
      page.hashes = std::move(hashes);
      return;
    }
  }
  pages_.push_back({std::move(path), std::move(hashes)});
}

std::optional<std::span<const std::uint8_t>> AssetProvider::find(std::string_view path) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // lower_bound gives the first path that is not less than the wanted one, so equality still has
  // to be checked.
  if (it == assets_.end() || it->path != path) return std::nullopt;
  return it->brotli;
}

std::optional<std::string> AssetProvider::resolve(std::string_view request_path) const {
  std::string path(request_path);
  if (path.empty() || path == "/") path = kPageShell;
  if (path.front() != '/') path.insert(path.begin(), '/');

  // Tried in order, first hit wins: "about" tries "/about", "/about.html", "/about/index.html" and
  // "/index.html". An unknown path therefore gets the page shell, if there is one, and no error.
  const std::string candidates[] = {
      path,
      path + ".html",
      path.back() == '/' ? path + "index.html" : path + "/index.html",
      std::string(kPageShell),
  };
  for (const auto& candidate : candidates) {
    if (find(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string AssetProvider::policy_for_page(std::string_view path) const {
  std::vector<std::string> hashes;
  for (const auto& page : pages_) {
    if (page.path == path) hashes = page.hashes;
  }
  hashes.insert(hashes.end(), global_hashes_.begin(), global_hashes_.end());
  return policy_with_script_hashes(policy_, hashes);
}

Result<AssetResponse, std::string> AssetProvider::get(std::string_view request_path) const {
  auto path = resolve(request_path);
  if (!path) return Failure{"no asset serves " + std::string(request_path)};
  // Dereferencing find() needs no check, because resolve() returns only paths that find() has just
  // matched.
  auto body = brotli_decompress(*find(*path));
  if (!body) return Failure{"asset " + *path + ": " + body.error().message};

  AssetResponse response;
  response.path = *path;
  response.content_type = content_type_for(*path);
  response.body = std::move(body).value();
  // Uses the resolved path, so a request for "/about" served by "/about.html" gets the hashes of
  // "/about.html".
  if (ends_with_html(*path)) response.content_security_policy = policy_for_page(*path);
  return response;
}

}  // namespace torvek::shell
