// The backup's file name and path: whatever the Content-Disposition header
// or the backup id holds, the name is a safe file name (none of the
// forbidden characters, not empty, no dot at either end, no reserved
// device name alone) and the chosen path lies directly in the Downloads
// folder, also when the name is taken already; the chosen name fits the
// folder's limit, the name itself while it fits, else its stem cut after a
// whole character with its extension kept, and it can be made; the
// temporary name beside it fits the file system's limit, cut (if at all)
// after a whole character.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "commands/backup_naming.hpp"
#include "commands/part_name.hpp"
#include "core/text.hpp"
#include "fuzz_check.hpp"
#include "platform/name_limit.hpp"

using namespace torvek;
namespace fs = std::filesystem;

namespace {

bool is_forbidden(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>' || c == ':' || c == '"' ||
         c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
}

bool is_reserved(std::string_view name) {
  std::string upper(name);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::array<std::string_view, 22> kReserved = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (auto reserved : kReserved)
    if (upper == reserved) return true;
  return false;
}

void check_name(std::string_view name) {
  fuzz::require(!name.empty(), "empty file name");
  fuzz::require(name.front() != '.' && name.back() != '.', "file name begins or ends with '.'");
  fuzz::require(!is_reserved(name), "reserved device name");
  for (std::size_t pos = 0; pos < name.size();) {
    std::size_t length;
    fuzz::require(!is_forbidden(text::decode_utf8(name, pos, length)), "forbidden character");
    pos += length;
  }
}

void check_path(const fs::path& chosen, const fs::path& folder, std::size_t longest) {
  fuzz::require(chosen.parent_path() == folder, "path outside the Downloads folder");
  const std::string name = chosen.filename().string();
  check_name(name);
  fuzz::require(name.size() <= longest, "chosen name longer than the folder takes");
  fuzz::require(fuzz::is_valid_utf8(name), "a character cut in the chosen name");
}

// The first name chosen for `name` in an empty folder: the name while it
// fits; else its stem cut after a whole character, never further than the
// limit asks (but for blanks and dots left at the cut), and its extension,
// when that leaves room for the stem's first character.
void check_first_choice(std::string_view name, std::string_view chosen, std::size_t longest) {
  if (name.size() <= longest) {
    fuzz::require(chosen == name, "a name that fits was changed");
    return;
  }
  std::string_view stem = name, extension;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::size_t first;
  (void)text::decode_utf8(stem, 0, first);
  if (first + extension.size() > longest) return;
  fuzz::require(chosen.ends_with(extension), "the extension lost in a cut name");
  const std::string_view kept = chosen.substr(0, chosen.size() - extension.size());
  fuzz::require(!kept.empty() && stem.starts_with(kept), "cut name not from the stem");
  const std::size_t room = longest - extension.size();
  if (kept.size() + 4 <= room) {
    std::size_t length;
    const char32_t next = text::decode_utf8(stem, kept.size(), length);
    fuzz::require(next == '.' || text::is_unicode_space(next), "name cut too short");
  }
}

// The file at `path` made (and kept): a name chosen is one that can be made.
void make(const fs::path& path) {
  fuzz::require(std::ofstream(path).is_open(), "the chosen name cannot be made");
}

// The temporary names beside `name` in a folder whose names take at most
// 255 bytes: within that, the final name itself while it leaves room, else
// its longest prefix of whole characters that does.
void check_part_names(std::string_view name) {
  constexpr std::size_t kLongest = 255;
  for (const int n : {0, 1, 999}) {
    const std::string part = part_file_name(name, n, kLongest);
    const std::string suffix = n == 0 ? ".part" : "." + std::to_string(n) + ".part";
    fuzz::require(part.size() <= kLongest, "temporary name too long");
    fuzz::require(part.ends_with(suffix), "temporary name without its suffix");
    const std::string_view kept = std::string_view(part).substr(0, part.size() - suffix.size());
    fuzz::require(name.starts_with(kept), "temporary name not from the final name");
    fuzz::require(text::to_valid_utf8(kept) == kept, "a character cut in the temporary name");
    if (name.size() + suffix.size() <= kLongest) {
      fuzz::require(kept == name, "final name cut though it fits");
    } else {
      fuzz::require(kept.size() + 4 > kLongest - suffix.size(), "final name cut too short");
    }
  }
}

// A Downloads folder of the run's own, removed when the run ends (never
// destroyed before that, as the exit handler still needs it).
const fs::path& downloads() {
  static const fs::path* const folder = [] {
    std::string pattern = (fs::temp_directory_path() / "torvek-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return new fs::path(pattern);
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*folder, ignored);
    });
    return true;
  }();
  (void)removed_at_exit;
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto from_header = content_disposition_filename(text);
  if (from_header) {
    check_name(*from_header);
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      fuzz::require(byte == 0x09 || (byte >= 0x20 && byte <= 0x7E), "header with a raw byte used");
    }
  }
  check_name(sanitize_file_name(text));
  const std::string name = default_file_name(from_header, text);
  check_name(name);
  check_part_names(name);

  const fs::path& folder = downloads();
  const std::size_t longest = platform::longest_file_name(folder);
  const fs::path free = unique_download_path(folder, name, longest);
  check_path(free, folder, longest);
  check_first_choice(name, free.filename().string(), longest);
  make(free);
  // Taken already: the numbered name.
  const fs::path other = unique_download_path(folder, name, longest);
  check_path(other, folder, longest);
  std::error_code error;
  fuzz::require(other != free && !fs::exists(other, error), "a taken path chosen");
  make(other);
  fs::remove(free, error);
  fs::remove(other, error);
  return 0;
}
