// One running copy per data folder. The copy that starts first holds the lock
// of the data folder's lock file for the life of its process and listens on
// the wake-up channel for requests to bring its window to the front; a later
// start on the same data folder sends that request and ends with status 0
// before it opens a window or the profile file. When the lock is held and no
// copy of this user answers, the later start says so (standard error and a
// dialog) and ends with status 1. Copies on different data folders (other
// users, other HOMEs) run side by side.
//
// No other user can take part: the data folder is made private first, the
// lock file in it is the user's alone (0600), the channel's socket file lies
// in $XDG_RUNTIME_DIR (the data folder when that is not set), and each side
// of the channel checks the other's user.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_lock.hpp"
#include "platform/present_request.hpp"
#include "shell/shell.hpp"

namespace torvek {

// The lock file in the data folder.
inline constexpr std::string_view kLockFileName = "instance.lock";

struct SingleCopyLimits {
  // How long a later start keeps trying to reach the running copy, which may
  // have taken the lock and not yet be listening, or be ending.
  std::chrono::milliseconds reach_for{2000};
  // The pause between two tries.
  std::chrono::milliseconds retry_pause{50};
};

class DataFolderClaim {
 public:
  enum class Outcome {
    Unguarded,        // the folder could not be made or locked: nothing is guarded
    Held,             // this process holds the data folder
    AnotherCopyRuns,  // the running copy took the request: this process must end
    HeldUnanswered,   // another process holds the lock, and no copy of this user answered
  };

  // Claims `data_folder`, making it private first. When another process
  // holds it, asks the copy there to bring its window to the front, for at
  // most `reach_for`. The wake-up channel lies in `runtime_dir`, or in the
  // data folder without one.
  static DataFolderClaim claim(const std::filesystem::path& data_folder,
                               const std::optional<std::filesystem::path>& runtime_dir,
                               const SingleCopyLimits& limits = {});

  Outcome outcome() const noexcept { return outcome_; }
  // Another copy runs on this data folder: this process must end.
  bool another_copy_runs() const noexcept { return outcome_ == Outcome::AnotherCopyRuns; }
  // This process holds the data folder.
  bool held() const noexcept { return outcome_ == Outcome::Held; }

  // What the shell watches to present the window; no descriptor when this
  // process does not listen. Valid while the claim lives where it is (not
  // moved).
  shell::PresentRequests present_requests();
  // Requests are still answered, so later starts end as before, but no
  // longer bring the window forward (it is gone behind a fatal dialog).
  void stop_presenting() noexcept { presenting_ = false; }

 private:
  // Declared in this order so that the listener goes (and removes its
  // socket file) while the lock is still held.
  std::optional<platform::FileLock> lock_;
  std::optional<platform::PresentListener> listener_;
  Outcome outcome_ = Outcome::Unguarded;
  bool presenting_ = true;
};

// The wake-up channel's socket file for the data folder with this identity
// (platform::folder_identity): "torvek-" and 16 hexadecimal digits of a hash
// of it, then ".sock", in `runtime_dir`, else in the data folder. Nothing
// when that path is longer than a socket address holds.
std::optional<std::filesystem::path> present_socket_path(
    const std::filesystem::path& data_folder, std::string_view folder_identity,
    const std::optional<std::filesystem::path>& runtime_dir);

// Start-up's claim on the program's data folder (the roaming application-data
// folder and the identifier). When another copy runs there, the process ends
// here with status 0; when the folder is held and no copy answers, with
// status 1 after the message on standard error and in a dialog.
DataFolderClaim claim_data_folder_or_exit();

}  // namespace torvek
