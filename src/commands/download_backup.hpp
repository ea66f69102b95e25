// The backup download: one backup file of one server fetched over HTTP(S)
// into the Downloads folder, with progress reports on the page's channel.
// The command itself is `commands::download_backup` (commands.hpp); these
// are its parts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/args.hpp"
#include "commands/download_progress.hpp"
#include "commands/download_request.hpp"
#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "shell/channel.hpp"

namespace torvek {

class ProfileStore;
struct ServerProfile;

// The reply of download_backup.
struct DownloadResult {
  std::string path;  // the written file, as text
  std::uint64_t bytes = 0;
  std::string filename;  // the name chosen before a free path was looked for
};

// {"path", "bytes", "filename"}, in that order.
nlohmann::ordered_json to_json(const DownloadResult& result);

// "{http|https}://{host_for_url(host)}:{port}/api/desktop/backup/download?id={id}"
// with the id percent-encoded.
std::string backup_download_url(const ServerProfile& profile, std::string_view backup_id);

// Sends one report; false when the page cannot receive it (which never
// stops a download).
bool send_progress(const shell::Channel& channel, const DownloadProgress& progress);

// The whole download. Every own failure is `Message`; a missing profile or
// token, and a failed certificate probe, are passed on unchanged. The body
// goes to a temporary file beside the final path ("{name}.part", or
// "{name}.{n}.part" when that exists; the name cut short in it where the
// whole would not fit the file system), renamed to the final path only after
// the length check and the flush of its data, never over a file that
// appeared there meanwhile (then to a fresh free name); every failure
// removes it, and the reports and the reply name the final path. A final
// name longer than the file system takes fails before the body.
Task<AppResult<DownloadResult>> download_backup_body(std::shared_ptr<ProfileStore> store,
                                                     BackupDownloadArgs args,
                                                     shell::Channel channel,
                                                     DownloadLimits limits = {});

}  // namespace torvek
