/*
 * Derives a file name for a backup from a response header or the backup id, then looks for a free
 * path for it. Names from either source pass through sanitize_file_name, which always yields a
 * non-empty name without separators. unique_download_path then splits that name into stem and
 * extension and tries numbered variants, and after those a name made from the time.
 */
#include "commands/backup_naming.hpp"

#include <array>
#include <chrono>

#include "commands/fitted_name.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

namespace torvek {

namespace fs = std::filesystem;

namespace {

std::string_view ascii_trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The text after the first `key` up to the next ';' (or the end).
std::optional<std::string_view> parameter(std::string_view value, std::string_view key) {
  // The key is matched case-sensitively at its first occurrence. In `attachment; filename="a.zip";
  // size=3` the key "filename=" gives `"a.zip"`, with the quotes still on. Without a later ';' the
  // rest of the text is taken.
  const auto at = value.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = value.substr(at + key.size());
  return rest.substr(0, rest.find(';'));
}

bool is_forbidden(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>' || c == ':' || c == '"' ||
         c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
}

// Letter case is folded on a copy, so "com1" counts as reserved while "COM0" and "COM10" do not.
// The length test comes first and keeps the access to upper[3] in range.
bool is_reserved_device_name(std::string_view name) {
  std::string upper(name);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::array<std::string_view, 4> kFixed = {"CON", "PRN", "AUX", "NUL"};
  for (auto fixed : kFixed)
    if (upper == fixed) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// The link itself is examined, not its target, so a dangling symbolic link also counts as taken. A
// path that cannot be examined counts as free.
bool taken(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

}  // namespace

std::optional<std::string> content_disposition_filename(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (const char c : *value) {
    // Where char is signed, bytes from 0x80 up would be negative; the cast makes the range test
    // work on 0 to 255.
    const auto byte = static_cast<unsigned char>(c);
    if (byte != 0x09 && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  // The '*' keeps the two keys apart, as "filename=" does not occur inside "filename*=". For
  // UTF-8''a%20b.zip the seven-byte prefix goes and the name is "a b.zip". An empty result falls
  // through to the plain form.
  if (auto extended = parameter(*value, "filename*=")) {
    std::string_view text = ascii_trim(*extended);
    if (text.size() >= 7 && (text.starts_with("UTF-8''") || text.starts_with("utf-8''")))
      text.remove_prefix(7);
    text = trim_char(text, '"');
    std::string decoded = text::to_valid_utf8(text::percent_decode(text));
    // Cleaning has to follow decoding, because %2F becomes '/' only then; "a%2Fb" ends up as
    // "a_b".
    if (!decoded.empty()) return sanitize_file_name(decoded);
  }
  if (auto plain = parameter(*value, "filename=")) {
    const std::string_view text = trim_char(ascii_trim(*plain), '"');
    if (!text.empty()) return sanitize_file_name(text);
  }
  return std::nullopt;
}

std::string default_file_name(std::optional<std::string> from_header, std::string_view backup_id) {
  // This name is used as it is, since content_disposition_filename has already cleaned it.
  if (from_header) return std::move(*from_header);
  std::string name(backup_id);
  for (auto& c : name)
    if (c == ':') c = '_';
  return sanitize_file_name(name);
}

std::string sanitize_file_name(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    std::size_t length;
    const char32_t c = text::decode_utf8(name, pos, length);
    if (is_forbidden(c))
      cleaned += '_';
    else if (c == 0xFFFD)
      text::append_utf8(cleaned, c);
    else
      cleaned.append(name.substr(pos, length));
    pos += length;
  }
  // Trimming the dots also turns ".." into nothing, and so into "backup.bin", which keeps a name
  // from pointing at the parent folder.
  const std::string_view trimmed = trim_char(text::trim(cleaned), '.');
  if (trimmed.empty()) return "backup.bin";
  std::string result(trimmed);
  // Tested after the trimming, because "CON." becomes reserved only once its dot is gone; the
  // result is "CON_".
  if (is_reserved_device_name(result)) result += '_';
  return result;
}

AppResult<fs::path> downloads_dir() {
  if (auto dir = platform::downloads_dir()) return *dir;
  return AppError::message("다운로드 폴더를 찾을 수 없습니다");
}

fs::path unique_download_path(const fs::path& folder, std::string_view name, std::size_t longest) {
  std::string_view stem = name, extension;
  // Only the last dot splits the name: "a.tar.gz" has the stem "a.tar", and its first variant is
  // "a.tar (1).gz". A name whose only dot comes first is all stem.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  auto in_folder = [&](std::string_view suffix, std::string_view ext) {
    return folder / fs::path(fitted_name(stem, suffix, ext, longest));
  };
  fs::path first = in_folder("", extension);
  if (!taken(first)) return first;
  for (int n = 1; n <= 999; ++n) {
    fs::path candidate = in_folder(" (" + std::to_string(n) + ")", extension);
    if (!taken(candidate)) return candidate;
  }
  // All taken: the time in seconds, and a number again if even that name is
  // taken (an existing file is never the answer while a free name is left).
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string seconds =
      "-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  fs::path fallback = in_folder(seconds, ".bin");
  for (int n = 1; n <= 999 && taken(fallback); ++n) {
    fallback = in_folder(seconds + " (" + std::to_string(n) + ")", ".bin");
  }
  return fallback;
}

std::string percent_encode(std::string_view text) {
  // The function passed on answers which bytes to escape, hence the negation: "a b/c~" becomes
  // "a%20b%2Fc~".
  return text::percent_encode(text, [](unsigned char byte) noexcept {
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    return !unreserved;
  });
}

}  // namespace torvek
