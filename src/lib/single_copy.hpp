// One running copy per data folder. The copy that starts first locks the data
// folder for the life of its process and listens for requests to bring its
// window to the front; a later start on the same data folder sends that
// request and ends with status 0 before it opens a window or the profile
// file. Copies on different data folders (other users, other HOMEs) run side
// by side.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/folder_lock.hpp"
#include "platform/present_request.hpp"
#include "shell/shell.hpp"

namespace torvek {

struct SingleCopyLimits {
  // How long a later start keeps trying to reach the running copy, which may
  // have taken the lock and not yet be listening, or be ending.
  std::chrono::milliseconds reach_for{3000};
  // The pause between two tries.
  std::chrono::milliseconds retry_pause{50};
};

class DataFolderClaim {
 public:
  // Claims `data_folder`, creating it first. When another copy holds it, asks
  // that copy to bring its window to the front (or gives up after
  // `reach_for`); when the folder cannot be created or locked, the claim
  // guards nothing and start-up goes on as before.
  static DataFolderClaim claim(const std::filesystem::path& data_folder,
                               const SingleCopyLimits& limits = {});

  // Another copy runs on this data folder: this process must end.
  bool another_copy_runs() const noexcept { return another_copy_runs_; }
  // This process holds the data folder.
  bool held() const noexcept { return lock_.has_value() && !another_copy_runs_; }

  // What the shell watches to present the window; no descriptor when this
  // process does not listen. Valid while the claim lives where it is (not
  // moved).
  shell::PresentRequests present_requests();

 private:
  std::optional<platform::FolderLock> lock_;
  std::optional<platform::PresentListener> listener_;
  bool another_copy_runs_ = false;
};

// The socket name of the copy that holds the folder with this identity.
std::string present_socket_name(const std::string& folder_identity);

// Start-up's claim on the program's data folder (the roaming application-data
// folder and the identifier). When another copy runs there, the process ends
// here with status 0.
DataFolderClaim claim_data_folder_or_exit();

}  // namespace torvek
