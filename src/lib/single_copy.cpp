#include "lib/single_copy.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "lib/setup.hpp"
#include "platform/folders.hpp"

namespace torvek {

namespace fs = std::filesystem;

std::string present_socket_name(const std::string& folder_identity) {
  return std::string(kDataFolderName) + "/present/" + folder_identity;
}

DataFolderClaim DataFolderClaim::claim(const fs::path& data_folder,
                                       const SingleCopyLimits& limits) {
  DataFolderClaim claim;
  std::error_code ignored;
  fs::create_directories(data_folder, ignored);
  auto opened = platform::FolderLock::open(data_folder);
  if (!opened) return claim;
  auto lock = std::move(opened).value();
  const std::string name = present_socket_name(lock.identity());

  const auto deadline = std::chrono::steady_clock::now() + limits.reach_for;
  for (;;) {
    const auto state = lock.try_lock();
    if (state == platform::FolderLock::State::Unavailable) return claim;
    if (state == platform::FolderLock::State::Held) break;
    if (platform::send_present_request(name) || std::chrono::steady_clock::now() >= deadline) {
      claim.another_copy_runs_ = true;
      return claim;
    }
    std::this_thread::sleep_for(limits.retry_pause);
  }
  claim.lock_ = std::move(lock);
  // The copy before may still be ending, its socket not yet closed.
  for (;;) {
    auto listener = platform::PresentListener::bind(name);
    if (listener) {
      claim.listener_ = std::move(listener).value();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(limits.retry_pause);
  }
  return claim;
}

shell::PresentRequests DataFolderClaim::present_requests() {
  if (!listener_) return {};
  auto* listener = &*listener_;
  return {listener->fd(), [listener] { return listener->take_requests(); }};
}

DataFolderClaim claim_data_folder_or_exit() {
  auto app_data = platform::roaming_app_data_dir();
  // Set-up reports a folder that cannot be resolved.
  if (!app_data) return {};
  auto claim = DataFolderClaim::claim(*app_data / kDataFolderName);
  if (claim.another_copy_runs()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return claim;
}

}  // namespace torvek
