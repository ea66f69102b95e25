// How a downloaded backup is named and where it goes: the name from the
// server's Content-Disposition header or from the backup id, cleaned so it
// is a safe file name on every platform (the Windows rules are kept
// everywhere, so a name never depends on where it was saved), the Downloads
// folder, and a free path in it whose name fits the folder's limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace torvek {

// The name the header carries ("filename*=" before "filename="), cleaned, or
// nothing. A header with any byte outside tab and 0x20-0x7E is not used.
std::optional<std::string> content_disposition_filename(std::optional<std::string_view> value);

// The header's name when there is one; else the backup id with ':' replaced
// by '_', cleaned.
std::string default_file_name(std::optional<std::string> from_header, std::string_view backup_id);

// Replaces control characters and <>:"/\|?* by '_', trims white space and
// then dots at both ends, gives "backup.bin" for nothing, and appends '_' to a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9). Never fails.
std::string sanitize_file_name(std::string_view name);

// The user's Downloads folder; `Message` "다운로드 폴더를 찾을 수 없습니다" when
// there is none.
AppResult<std::filesystem::path> downloads_dir();

// A path in `folder` at which nothing exists at the time of the check:
// the name itself, else "{stem} ({n}){ext}" for n = 1..999, else
// "{stem}-{unix seconds}.bin", else "{stem}-{unix seconds} ({n}).bin" for
// n = 1..999 (the last one unchecked: creating the file exclusively then
// fails rather than overwrite it). Every name it tries takes at most
// `longest` bytes (the folder's limit), the stem cut short where the whole
// would be longer (fitted_name), so a free name is never passed over for
// one that cannot be made.
std::filesystem::path unique_download_path(const std::filesystem::path& folder,
                                           std::string_view name, std::size_t longest);

// RFC 3986 percent encoding: unreserved bytes kept, every other byte %XX.
std::string percent_encode(std::string_view text);

}  // namespace torvek
