// ProfileStore: the one owner of the loaded profile document at run time.
// Every read and change of profiles, and every write of "profiles.json",
// goes through its operations. It also keeps the last-seen status that the
// pool and the pollers report, in memory until the next save.
//
// Each operation takes the store's first-come-first-served asynchronous lock
// for its in-memory work and, where it saves, for the synchronous file write
// that follows; it never awaits anything else while holding it, and never
// takes another lock. Profiles leave the store only as copies with the
// newest last-seen status laid over them (with_last_seen).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/async_mutex.hpp"
#include "core/runtime.hpp"
#include "profiles/profile_form.hpp"
#include "profiles/server_profile.hpp"
#include "profiles/utc_time.hpp"

namespace torvek {

// mark_seen saves at once when the last successful save is this long ago.
inline constexpr std::chrono::seconds kLastSeenSaveInterval{60};

using MonotonicTime = std::chrono::steady_clock::time_point;

// The store's two clocks, replaceable by tests.
struct ProfileStoreClock {
  std::function<MonotonicTime()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<UtcTime()> utc = utc_now;
};

struct ProfileStoreOptions {
  ProfileStoreClock clock;
  std::chrono::seconds last_seen_save_interval = kLastSeenSaveInterval;
};

// The status recorded for a profile by a connection or a poll.
struct LastSeen {
  std::string status;  // "connected" or "error", chosen by the caller
  UtcTime at{};
};

// Only ever touched while the store's lock is held.
struct ProfileStoreState {
  ProfilesFile file;
  MonotonicTime last_save{};  // last successful write, or the store's creation
  std::map<std::string, LastSeen> last_seen;
  bool dirty = false;  // last_seen holds what has not been written yet
};

class ProfileStore {
 public:
  // `path` is the profile file ("profiles.json"); `file` the loaded document.
  ProfileStore(std::filesystem::path path, ProfilesFile file, ProfileStoreOptions options = {});
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // Every profile in stored order. Never fails.
  Task<std::vector<ServerProfile>> list();
  // The first profile with this id, or ProfileNotFound.
  Task<AppResult<ServerProfile>> find(std::string id);
  // None without an active id; else find(active id), so ProfileNotFound when
  // the active id names no profile.
  Task<AppResult<std::optional<ServerProfile>>> active();
  // Sets or clears the active id and saves (always, also when unchanged).
  // ProfileNotFound, writing nothing, when no profile has the id. A failed
  // save restores the earlier active id.
  Task<AppResult<void>> set_active(std::optional<std::string> id);
  // Appends a new profile (fresh UUID v4 id, label and host trimmed,
  // fingerprint normalised, both times now) and makes it active when no
  // profile is; saves. A failed save takes the profile out again and
  // restores the active id, so nothing without a token lingers.
  Task<AppResult<ServerProfile>> insert(ProfileForm form);
  // Replaces the editable fields of the first profile with this id and its
  // "updatedAt"; saves. ProfileNotFound when there is none. A failed save
  // puts the profile back as it was, so that memory, file and stored token
  // keep describing one server.
  Task<AppResult<ServerProfile>> update(std::string id, ProfileForm form);
  // Removes every profile with this id and its last-seen entry; an active
  // id naming it moves to the first remaining profile (or none); saves.
  // ProfileNotFound, writing nothing, when none was removed. A failed save
  // puts every removed profile back in its place, with its last-seen entry
  // and the active id as they were: memory keeps matching the file and the
  // token that stays in the keyring.
  Task<AppResult<void>> remove(std::string id);
  // Records `status` now for an existing profile (unknown ids: nothing) and
  // saves only when the last successful save is at least the save interval
  // ago on the monotonic clock.
  Task<AppResult<void>> mark_seen(std::string id, std::string status);
  // Saves when last-seen information is waiting; a failure is dropped (and
  // the next call tries again).
  Task<void> save_if_dirty();

  // A copy of `profile` with its last-seen entry, if any, laid over
  // "lastSeenAt" and "lastStatus".
  static ServerProfile with_last_seen(const ProfileStoreState& state, const ServerProfile& profile);

 private:
  // Writes the document with last-seen merged in. Success: the merged
  // document is kept, stale last-seen entries dropped, dirty cleared and
  // last_save renewed. Failure: nothing changes. Lock held.
  AppResult<void> save(ProfileStoreState& state);

  const std::filesystem::path path_;
  const ProfileStoreOptions options_;
  AsyncMutex mutex_;
  ProfileStoreState state_;
};

// A version-4 UUID from the system random source, lower-case and hyphenated.
std::string new_profile_id();

}  // namespace torvek
