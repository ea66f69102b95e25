#include "lib/single_copy.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lib/setup.hpp"
#include "lib/setup_folder.hpp"
#include "lib/startup.hpp"
#include "platform/folders.hpp"
#include "platform/private_folder.hpp"
#include "shell/error_dialog.hpp"

namespace torvek {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeldElsewhere =
    "다른 프로세스가 데이터 폴더를 점유하고 있어 시작할 수 없습니다";

// 64-bit FNV-1a: short, stable names; the channel's safety rests on the
// checks of each other's user, not on the name.
std::uint64_t name_hash(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::optional<fs::path> present_socket_path(const fs::path& data_folder,
                                            std::string_view folder_identity,
                                            const std::optional<fs::path>& runtime_dir) {
  char name[32];
  // "torvek-", 16 hex digits and ".sock" always fit in 32 bytes.
  (void)std::snprintf(name, sizeof name, "torvek-%016llx.sock",
                      static_cast<unsigned long long>(name_hash(folder_identity)));
  fs::path path = runtime_dir.value_or(data_folder) / name;
  if (path.native().size() > platform::kMaxSocketPath) return std::nullopt;
  return path;
}

DataFolderClaim DataFolderClaim::claim(const fs::path& data_folder,
                                       const std::optional<fs::path>& runtime_dir,
                                       const SingleCopyLimits& limits) {
  DataFolderClaim claim;
  if (!prepare_data_folder(data_folder)) return claim;
  auto opened = platform::FileLock::open(data_folder / kLockFileName);
  if (!opened) return claim;
  auto lock = std::move(opened).value();
  const auto identity = platform::folder_identity(data_folder);
  const auto socket =
      identity ? present_socket_path(data_folder, *identity, runtime_dir) : std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + limits.reach_for;
  for (;;) {
    const auto state = lock.try_lock();
    if (state == platform::FileLock::State::Unavailable) return claim;
    if (state == platform::FileLock::State::Held) break;
    // The holder may not listen yet, or be ending: tried until the deadline.
    if (socket && platform::ask_to_present(*socket) == platform::PresentAnswer::Presented) {
      claim.outcome_ = Outcome::AnotherCopyRuns;
      return claim;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      claim.outcome_ = Outcome::HeldUnanswered;
      return claim;
    }
    std::this_thread::sleep_for(limits.retry_pause);
  }
  claim.lock_ = std::move(lock);
  claim.outcome_ = Outcome::Held;
  // Without a channel the copy runs all the same; later starts then report
  // the folder as held.
  if (socket) {
    if (auto listener = platform::PresentListener::bind(*socket))
      claim.listener_ = std::move(listener).value();
  }
  return claim;
}

shell::PresentRequests DataFolderClaim::present_requests() {
  if (!listener_) return {};
  return {listener_->fd(), [this] { return listener_->take_requests() && presenting_; }};
}

DataFolderClaim claim_data_folder_or_exit() {
  auto app_data = platform::roaming_app_data_dir();
  // Set-up reports a folder that cannot be resolved.
  if (!app_data) return {};
  const fs::path folder = *app_data / kDataFolderName;
  auto claim = DataFolderClaim::claim(folder, platform::runtime_dir());
  if (claim.another_copy_runs()) {
    (void)std::fflush(nullptr);
    std::_Exit(0);
  }
  if (claim.outcome() == DataFolderClaim::Outcome::HeldUnanswered) {
    const std::string line = std::string(kHeldElsewhere) + ": " + folder.string() + "\n";
    (void)std::fputs(line.c_str(), stderr);  // nothing more to do if stderr fails
    shell::show_error_dialog(
        std::string(kDialogTitle), std::string(kHeldElsewhere),
        "데이터 폴더: " + folder.string() + "\n그 프로세스가 끝난 뒤 다시 시작하세요.");
    (void)std::fflush(nullptr);
    std::_Exit(1);
  }
  return claim;
}

}  // namespace torvek
