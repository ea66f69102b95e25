/*
 * Builds the reports of a download's progress and writes them as JSON. The meter keeps the byte
 * count and the last percent reported, and its reports copy that state along with the path, total
 * and status. A run goes from started through on_chunk for each chunk to failed or done, which
 * report the count reached by then.
 */
#include "commands/download_progress.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace torvek {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left above b, since a + b itself could already have wrapped.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // The division tests for overflow before multiplying; a zero a is let through first because it
  // cannot be a divisor.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

}  // namespace

DownloadProgress DownloadProgress::preparing() {
  return {"preparing", 0, 0, std::nullopt, std::nullopt, std::nullopt, "다운로드 준비 중…"};
}

DownloadProgress DownloadProgress::pin_error(std::string message) {
  return {"error", std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::move(message)};
}

DownloadProgress DownloadProgress::http_error(std::uint16_t status, std::string message) {
  return {"error", std::nullopt, 0, std::nullopt, std::nullopt, status, std::move(message)};
}

std::string to_json(const DownloadProgress& progress) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["phase"] = progress.phase;
  object["percent"] = progress.percent
                          ? nlohmann::ordered_json(static_cast<unsigned>(*progress.percent))
                          : nlohmann::ordered_json(nullptr);
  object["received"] = progress.received;
  object["total"] = or_null(progress.total);
  object["path"] = or_null(progress.path);
  object["httpStatus"] = or_null(progress.http_status);
  object["message"] = or_null(progress.message);
  return compact_json(object);
}

DownloadProgress DownloadMeter::report(std::string phase, std::optional<std::uint8_t> percent,
                                       std::string message) const {
  return {std::move(phase), percent, received_, total_, path_, status_, std::move(message)};
}

DownloadProgress DownloadMeter::started(const std::string& file_name) const {
  return report("downloading", 0, "다운로드 중… (" + file_name + ")");
}

std::optional<DownloadProgress> DownloadMeter::on_chunk(std::uint64_t length) {
  received_ = saturating_add(received_, length);
  if (total_) {
    const std::uint64_t total = *total_;
    // Rounds down and caps at 100 when more arrives than declared: 1,500 of 4,000 bytes gives 37.
    // A declared length of 0 stays at 0 instead of dividing by it.
    const auto percent = static_cast<std::uint8_t>(
        total == 0 ? 0 : std::min<std::uint64_t>(100, saturating_mul(received_, 100) / total));
    // The last percent begins at 0, so the 0 % from started is not repeated.
    if (percent == last_percent_) return std::nullopt;
    last_percent_ = percent;
    return report("downloading", percent, "다운로드 중… " + std::to_string(percent) + "%");
  }
  // Reports the first chunk, then each one that reaches or crosses a multiple of the step. From
  // 500,000 bytes, a chunk of 30,000 gives 530,000; the remainder 5,712 is below 30,000, so a
  // boundary was passed.
  if (received_ == length || received_ % kStepWithoutLength < length)
    return report("downloading", std::nullopt,
                  "다운로드 중… " + std::to_string(received_) + "바이트");
  return std::nullopt;
}

DownloadProgress DownloadMeter::failed(std::string message) const {
  return report("error", std::nullopt, std::move(message));
}

DownloadProgress DownloadMeter::done() const {
  DownloadProgress progress = report("done", 100, "저장 완료: " + path_);
  // Without a declared length, the bytes counted become the total.
  progress.total = total_.value_or(received_);
  return progress;
}

}  // namespace torvek
