// The backup download's flow: profile and token, the URL, the pin check of
// `Pinned` mode, the request, the reply's status, the file's name and
// place, then the body chunk by chunk into a temporary file beside it,
// renamed to the final name once whole, with the progress reports of each
// phase. File work runs on the blocking pool.
#include "commands/download_backup.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "commands/backup_naming.hpp"
#include "commands/commands.hpp"
#include "commands/part_name.hpp"
#include "core/text.hpp"
#include "net/fingerprint.hpp"
#include "platform/files.hpp"
#include "platform/name_limit.hpp"
#include "platform/new_file.hpp"
#include "platform/os_error.hpp"
#include "profiles/profile_store.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/server_url.hpp"
#include "rpc/probe.hpp"
#include "rpc/protocol.hpp"
#include "secure/token_store.hpp"

namespace torvek {

namespace {

// How often the whole file is renamed to a fresh free name after the chosen
// one was taken while the body arrived.
constexpr int kRenameAttempts = 8;
// Temporary names tried beside one final name.
constexpr int kPartNames = 1000;

// A server's text may quote what it was sent; the token never reaches the
// page that way.
std::string without_token(std::string text, std::string_view token) {
  if (token.empty()) return text;
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 3)) {
    text.replace(at, token.size(), "***");
  }
  return text;
}

std::string status_failure_text(unsigned status, std::string_view body) {
  const std::string_view trimmed = text::trim(body);
  if (trimmed.empty()) return "서버 오류 (HTTP " + std::to_string(status) + ")";
  return "HTTP " + std::to_string(status) + ": " + std::string(trimmed);
}

// The file of a download while its body arrives: written under a temporary
// name beside the final one, and renamed to that only once it is whole, so
// that a download cut short (a failure, the program's end, a kill) never
// leaves a partial backup under a backup's name.
struct PartFile {
  platform::NewFile file;  // at the temporary path
  std::filesystem::path final_path;
  std::string path_text;  // the final path as text
};

// The temporary file beside `final_path`, in a folder whose names take at
// most `longest` bytes. A final name longer than that (chosen names are cut
// to fit, so only under a limit too short for any name) fails here, before
// the body, as creating the file under that name would have; the temporary
// name is cut to fit. One that exists (another download's under way, or one a
// killed run left) is never opened.
Result<platform::NewFile, std::string> create_part(const std::filesystem::path& final_path,
                                                   std::size_t longest) {
  const std::filesystem::path folder = final_path.parent_path();
  const std::string final_name = final_path.filename().string();
  if (final_name.size() > longest) return platform::os_error_text(ENAMETOOLONG);
  std::string last_error;
  for (int n = 0; n < kPartNames; ++n) {
    auto file = platform::NewFile::create(folder / part_file_name(final_name, n, longest));
    if (file) return std::move(*file);
    last_error = std::move(file.error().text);
    if (!file.error().exists) break;
  }
  return last_error;
}

// A free final path in `folder` (its names at most `longest` bytes) and the
// temporary file beside it.
Task<Result<PartFile, std::string>> create_part_file(std::filesystem::path folder, std::string name,
                                                     std::size_t longest) {
  // The existence checks run here in the task; the creation on the pool.
  std::filesystem::path final_path = unique_download_path(folder, name, longest);
  auto create = [final_path, longest] { return create_part(final_path, longest); };
  auto file = co_await run_blocking(std::move(create));
  if (!file) co_return std::move(file).error();
  std::string text = text::to_valid_utf8(final_path.string());
  co_return PartFile{std::move(*file), std::move(final_path), std::move(text)};
}

// The whole file renamed to its final name, never over a file that
// appeared there meanwhile: then to a fresh free name in the same folder,
// fitted to its limit as the first one was.
Task<Result<void, std::string>> move_into_place(PartFile& part, const std::string& name,
                                                std::size_t longest) {
  const std::filesystem::path folder = part.final_path.parent_path();
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    if (attempt > 0) {
      part.final_path = unique_download_path(folder, name, longest);
      part.path_text = text::to_valid_utf8(part.final_path.string());
    }
    auto move = [from = part.file.path(), to = part.final_path] {
      return platform::move_to_free_name(from, to);
    };
    auto moved = co_await run_blocking(std::move(move));
    if (!moved) co_return std::move(moved).error();
    if (*moved == platform::MoveOutcome::Moved) co_return Result<void, std::string>{};
  }
  co_return platform::os_error_text(EEXIST);
}

Task<void> remove_file(platform::NewFile& file) {
  auto remove = [&file] { file.remove(); };
  co_await run_blocking(std::move(remove));
}

}  // namespace

nlohmann::ordered_json to_json(const DownloadResult& result) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["path"] = result.path;
  object["bytes"] = result.bytes;
  object["filename"] = result.filename;
  return object;
}

std::string backup_download_url(const ServerProfile& profile, std::string_view backup_id) {
  return server_base_url(profile.use_tls ? "https" : "http", profile.host, profile.port) +
         "/api/desktop/backup/download?id=" + percent_encode(backup_id);
}

bool send_progress(const shell::Channel& channel, const DownloadProgress& progress) {
  return channel.send(to_json(progress));
}

Task<AppResult<DownloadResult>> download_backup_body(std::shared_ptr<ProfileStore> store,
                                                     BackupDownloadArgs args,
                                                     shell::Channel channel,
                                                     DownloadLimits limits) {
  send_progress(channel, DownloadProgress::preparing());
  auto profile = co_await store->find(args.profile_id);
  if (!profile) co_return std::move(profile).error();
  auto token = co_await get_token(args.profile_id);
  if (!token) co_return std::move(token).error();
  const std::string url = backup_download_url(*profile, args.backup_id);

  // Pinned: the certificate is fetched on a connection of its own and
  // compared before the request, so the token goes nowhere unpinned.
  std::optional<std::vector<std::uint8_t>> pinned;
  if (profile->use_tls && profile->trust_mode == TrustMode::Pinned) {
    auto der = co_await probe_certificate(profile->host, profile->port);
    if (!der) co_return std::move(der).error();
    const std::string actual = sha256_hex(*der);
    const std::string expected = profile->cert_sha256.value_or("");
    if (expected.empty() || !pin_matches(expected, actual)) {
      std::string message =
          "인증서 지문 불일치 — 중간자 공격 또는 재발급 가능성. 저장된 핀: " + expected +
          ", 실제: " + actual;
      send_progress(channel, DownloadProgress::pin_error(message));
      co_return AppError::message(std::move(message));
    }
    pinned = std::move(*der);
  }

  auto client =
      build_download_client(profile->use_tls, profile->trust_mode, std::move(pinned), limits);
  if (!client) co_return std::move(client).error();
  DownloadRequest request;
  request.url = url;
  add_token_header(request, token->view());
  add_accept_header(request);
  auto response = co_await client->send(std::move(request));
  if (!response) co_return AppError::message("다운로드 요청 실패: " + response.error());

  const unsigned status = response->status();
  const auto http_status = static_cast<std::uint16_t>(status);
  if (status < 200 || status > 299) {
    // A redirect is a failure like any other: the token is never re-sent.
    const std::string body = co_await response->read_text(limits.error_body_bytes);
    std::string message =
        without_token(status_failure_text(status, text::to_valid_utf8(body)), token->view());
    send_progress(channel, DownloadProgress::http_error(http_status, message));
    co_return AppError::message(std::move(message));
  }

  const std::optional<std::uint64_t> total = response->content_length();
  std::optional<std::string> disposition = response->header("Content-Disposition");
  std::optional<std::string_view> disposition_view;
  if (disposition) disposition_view = *disposition;
  const std::string file_name =
      default_file_name(content_disposition_filename(disposition_view), args.backup_id);
  auto folder = downloads_dir();
  if (!folder) co_return std::move(folder).error();
  // The folder made, and the length its names may take read, on the pool.
  auto make_folder = [folder = *folder]() -> Result<std::size_t, std::string> {
    auto made = platform::create_folders(folder);
    if (!made) return std::move(made).error();
    return platform::longest_file_name(folder);
  };
  auto longest = co_await run_blocking(std::move(make_folder));
  if (!longest) co_return AppError::message("다운로드 폴더 생성 실패: " + longest.error());

  auto created = co_await create_part_file(*folder, file_name, *longest);
  if (!created) co_return AppError::message("파일 생성 실패: " + created.error());
  PartFile& part = *created;
  platform::NewFile& file = part.file;
  DownloadMeter meter(total, part.path_text, http_status);
  send_progress(channel, meter.started(file_name));

  // From here on every failure removes the temporary file before it is
  // reported.
  for (;;) {
    auto chunk = co_await response->read_chunk();
    if (!chunk) {
      std::string message = "전송 중 오류: " + chunk.error();
      co_await remove_file(file);
      send_progress(channel, meter.failed(message));
      co_return AppError::message(std::move(message));
    }
    if (chunk->empty()) break;
    const std::span<const char> bytes = *chunk;
    auto write = [&file, bytes, most = limits.file_write_bytes] {
      return file.write_all(bytes, most);
    };
    auto written = co_await run_blocking(std::move(write));
    if (!written) {
      co_await remove_file(file);
      co_return AppError::message("쓰기 실패: " + written.error());
    }
    if (auto report = meter.on_chunk(bytes.size())) send_progress(channel, *report);
  }
  auto finish = [&file] { return file.finish(); };
  auto finished = co_await run_blocking(std::move(finish));
  if (!finished) {
    co_await remove_file(file);
    co_return AppError::message("파일 저장 실패: " + finished.error());
  }
  if (total && meter.received() < *total) {
    co_await remove_file(file);
    std::string message = "다운로드가 조기 종료되었습니다(" + std::to_string(meter.received()) +
                          "/" + std::to_string(*total) + "바이트)";
    send_progress(channel, meter.failed(message));
    co_return AppError::message(std::move(message));
  }
  // Whole and flushed: only now does it take the backup's name.
  auto placed = co_await move_into_place(part, file_name, *longest);
  if (!placed) {
    co_await remove_file(file);
    co_return AppError::message("파일 저장 실패: " + placed.error());
  }
  meter.moved_to(part.path_text);
  send_progress(channel, meter.done());
  co_return DownloadResult{part.path_text, meter.received(), file_name};
}

namespace commands {

Task<Reply> download_backup(State state, BackupDownloadArgs args, shell::Channel on_progress) {
  auto result =
      co_await download_backup_body(state->store, std::move(args), std::move(on_progress));
  if (!result) co_return std::move(result).error();
  co_return to_json(*result);
}

}  // namespace commands

}  // namespace torvek
