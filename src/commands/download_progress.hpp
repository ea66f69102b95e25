// DownloadProgress: one progress report of a backup download, and the rule
// that thins the reports while the body arrives (one per percent step with a
// declared length, about one per 512 KiB without).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torvek {

struct DownloadProgress {
  std::string phase;  // "preparing", "downloading", "done" or "error"
  std::optional<std::uint8_t> percent;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> path;
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> message;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;

  static DownloadProgress preparing();
  // Pin mismatch, before any request.
  static DownloadProgress pin_error(std::string message);
  // A status outside 2xx.
  static DownloadProgress http_error(std::uint16_t status, std::string message);
};

// Compact JSON with all seven keys in order, absent values as null.
std::string to_json(const DownloadProgress& progress);

// Counts the body's bytes and decides which "downloading" reports to send.
class DownloadMeter {
 public:
  static constexpr std::uint64_t kStepWithoutLength = 512 * 1024;

  DownloadMeter(std::optional<std::uint64_t> total, std::string path, std::uint16_t status)
      : total_(total), path_(std::move(path)), status_(status) {}

  // The first report, once the file exists: 0 %, "다운로드 중… ({file name})".
  DownloadProgress started(const std::string& file_name) const;
  // Counts a chunk of `length` bytes (saturating); the report to send, if any.
  std::optional<DownloadProgress> on_chunk(std::uint64_t length);
  // A failure while the body arrives ("전송 중 오류: {}" or the early end).
  DownloadProgress failed(std::string message) const;
  // The final report.
  DownloadProgress done() const;
  // The file went to another free name than the one reported so far (one
  // taken while the body arrived); the final report names that one.
  void moved_to(std::string path) { path_ = std::move(path); }

  std::uint64_t received() const noexcept { return received_; }
  const std::optional<std::uint64_t>& total() const noexcept { return total_; }

 private:
  DownloadProgress report(std::string phase, std::optional<std::uint8_t> percent,
                          std::string message) const;

  std::optional<std::uint64_t> total_;
  std::string path_;
  std::uint16_t status_;
  std::uint64_t received_ = 0;
  std::uint8_t last_percent_ = 0;
};

}  // namespace torvek
