/*
 * Serves and edits the loaded profiles in memory and writes the whole document back after a
 * change. Each change runs the same way: take the lock, edit state_.file, call save, and undo the
 * edit by hand if the save fails. That undo relies on save leaving the state alone on failure and
 * on the lock being held throughout, so nothing else can have moved the records in between.
 * Last-seen values live in a separate map and reach the records only inside save or in the copies
 * handed out.
 */
#include "profiles/profile_store.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "core/text.hpp"
#include "platform/random.hpp"
#include "profiles/profiles_file.hpp"
#include "profiles/validation.hpp"

namespace torvek {

namespace {

// A missing fingerprint and one that normalises to nothing are both stored as absent, so an empty
// string is never kept as a pin.
std::optional<std::string> stored_fingerprint(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  std::string digits = normalize_fingerprint(*given);
  if (digits.empty()) return std::nullopt;
  return digits;
}

// The form's settings as they are stored: label and host trimmed, the
// fingerprint normalised.
ServerSettings stored_settings(ProfileForm form) {
  form.label = std::string(text::trim(form.label));
  form.host = std::string(text::trim(form.host));
  form.cert_sha256 = stored_fingerprint(form.cert_sha256);
  return form;
}

// The pointer leads into the vector itself, so it is good only until the vector changes or a
// successful save replaces it. Where ids repeat, the earliest record wins.
ServerProfile* first_with_id(ProfilesFile& file, const std::string& id) {
  auto it = std::find_if(file.profiles.begin(), file.profiles.end(),
                         [&](const ServerProfile& p) { return p.id == id; });
  return it == file.profiles.end() ? nullptr : &*it;
}

}  // namespace

std::string new_profile_id() {
  std::array<std::byte, 16> bytes;
  platform::fill_random(bytes);
  // The high half of byte 6 is overwritten and the low half stays random: 0xAB becomes 0x0B, then
  // 0x4B, so the third group starts with 4.
  bytes[6] = (bytes[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
  // Only the top two bits are fixed here: 0xFF becomes 0x3F, then 0xBF, so the fourth group starts
  // with 8, 9, a or b.
  bytes[8] = (bytes[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, which is 32 digits and
    // 4 hyphens: the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    const auto byte = std::to_integer<unsigned>(bytes[i]);
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0F];
  }
  return id;
}

ProfileStore::ProfileStore(std::filesystem::path path, ProfilesFile file,
                           ProfileStoreOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
  state_.file = std::move(file);
  // Counting from creation keeps the first mark_seen from writing at once; it has to wait out the
  // interval like later ones.
  state_.last_save = options_.clock.monotonic();
}

// The map entry wins over the values already in the record; without an entry the record's own
// values stay.
ServerProfile ProfileStore::with_last_seen(const ProfileStoreState& state,
                                           const ServerProfile& profile) {
  ServerProfile copy = profile;
  if (auto it = state.last_seen.find(profile.id); it != state.last_seen.end()) {
    copy.last_seen_at = it->second.at;
    copy.last_status = it->second.status;
  }
  return copy;
}

// The merged document is built as a copy and adopted only after the write, which is what lets
// callers undo their own edit and nothing more.
AppResult<void> ProfileStore::save(ProfileStoreState& state) {
  ProfilesFile merged = state.file;
  for (auto& profile : merged.profiles) profile = with_last_seen(state, profile);
  if (auto written = write_profiles_file(path_, merged); !written) return written;

  // This replaces the vector's storage, so pointers and references to single profiles taken before
  // the save are dangling from here on.
  state.file = std::move(merged);
  // Entries of profiles that still exist stay in the map although they are now written; they equal
  // the record's fields, so laying them over again changes nothing.
  std::erase_if(state.last_seen, [&](const auto& entry) {
    return first_with_id(state.file, entry.first) == nullptr;
  });
  state.dirty = false;
  state.last_save = options_.clock.monotonic();
  return {};
}

Task<std::vector<ServerProfile>> ProfileStore::list() {
  auto guard = co_await mutex_.lock();
  std::vector<ServerProfile> profiles;
  profiles.reserve(state_.file.profiles.size());
  for (const auto& profile : state_.file.profiles)
    profiles.push_back(with_last_seen(state_, profile));
  co_return profiles;
}

// The id is taken by value so that it lives in the coroutine while it waits for the lock.
Task<AppResult<ServerProfile>> ProfileStore::find(std::string id) {
  auto guard = co_await mutex_.lock();
  if (const ServerProfile* profile = first_with_id(state_.file, id))
    co_return with_last_seen(state_, *profile);
  co_return AppError::profile_not_found();
}

Task<AppResult<std::optional<ServerProfile>>> ProfileStore::active() {
  std::optional<std::string> id;
  {
    // The inner block gives the lock back before find, which takes the same lock and would
    // otherwise wait for its own caller. A removal can slip in between, in which case the id read
    // here leads to ProfileNotFound.
    auto guard = co_await mutex_.lock();
    id = state_.file.active_id;
  }
  if (!id) co_return std::optional<ServerProfile>{};
  auto profile = co_await find(std::move(*id));
  if (!profile) co_return std::move(profile).error();
  co_return std::optional<ServerProfile>(std::move(profile).value());
}

Task<AppResult<void>> ProfileStore::set_active(std::optional<std::string> id) {
  auto guard = co_await mutex_.lock();
  // The check comes before the exchange, so an unknown id needs no undoing. Clearing with no id
  // skips it.
  if (id && !first_with_id(state_.file, *id)) co_return AppError::profile_not_found();
  std::optional<std::string> previous = std::exchange(state_.file.active_id, std::move(id));
  if (auto saved = save(state_); !saved) {
    state_.file.active_id = std::move(previous);
    co_return std::move(saved).error();
  }
  co_return AppResult<void>{};
}

Task<AppResult<ServerProfile>> ProfileStore::insert(ProfileForm form) {
  auto guard = co_await mutex_.lock();
  ServerProfile profile;
  profile.id = new_profile_id();
  profile.settings() = stored_settings(std::move(form));
  profile.created_at = profile.updated_at = options_.clock.utc();

  const std::optional<std::string> previous_active = state_.file.active_id;
  state_.file.profiles.push_back(profile);
  if (!state_.file.active_id) state_.file.active_id = profile.id;
  if (auto saved = save(state_); !saved) {
    // The last element is still the one added above, since a failed save leaves the vector as it
    // was.
    state_.file.profiles.pop_back();
    state_.file.active_id = previous_active;
    co_return std::move(saved).error();
  }
  // The local copy needs no last-seen overlay, because nothing has been recorded under an id this
  // new.
  co_return profile;
}

Task<AppResult<ServerProfile>> ProfileStore::update(std::string id, ProfileForm form) {
  auto guard = co_await mutex_.lock();
  ServerProfile* profile = first_with_id(state_.file, id);
  if (!profile) co_return AppError::profile_not_found();
  ServerProfile previous = *profile;
  // Assigning through settings() replaces the base part only, so the id, creation time and
  // last-seen fields survive.
  profile->settings() = stored_settings(std::move(form));
  profile->updated_at = options_.clock.utc();
  // The position is taken before the save because `profile` dangles after a successful one. It
  // stays right, since the merged document keeps the order: the third profile is index 2 before
  // and after.
  const auto index = static_cast<std::size_t>(profile - state_.file.profiles.data());
  if (auto saved = save(state_); !saved) {
    // The profile keeps the server its stored token belongs to.
    state_.file.profiles[index] = std::move(previous);
    co_return std::move(saved).error();
  }
  co_return with_last_seen(state_, state_.file.profiles[index]);
}

Task<AppResult<void>> ProfileStore::remove(std::string id) {
  auto guard = co_await mutex_.lock();
  auto& profiles = state_.file.profiles;
  // Everything the removal changes, to put back when the save fails.
  std::vector<std::pair<std::size_t, ServerProfile>> removed;
  std::vector<ServerProfile> kept;
  kept.reserve(profiles.size());
  // For ids A, B, A, C and a removal of A, `removed` gets (0, A) and (2, A) and `kept` gets B, C.
  // Undoing inserts at 0, giving A, B, C, then at 2, giving A, B, A, C.
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (profiles[i].id == id)
      removed.emplace_back(i, std::move(profiles[i]));
    else
      kept.push_back(std::move(profiles[i]));
  }
  // This must happen even when nothing matched, because the loop has moved every record out of the
  // old vector.
  profiles = std::move(kept);
  if (removed.empty()) co_return AppError::profile_not_found();
  std::optional<LastSeen> last_seen;
  if (auto it = state_.last_seen.find(id); it != state_.last_seen.end()) {
    last_seen = std::move(it->second);
    state_.last_seen.erase(it);
  }
  const std::optional<std::string> previous_active = state_.file.active_id;
  // An absent active id never equals `id`, so it stays absent. By now the list holds only the
  // remaining profiles, so its front is a valid successor.
  if (state_.file.active_id == id) {
    state_.file.active_id =
        profiles.empty() ? std::nullopt : std::optional<std::string>(profiles.front().id);
  }
  if (auto saved = save(state_); !saved) {
    // Back in their places (ascending, so each index is right when it is
    // used), with the last-seen entry and the active id as they were.
    for (auto& [index, profile] : removed)
      profiles.insert(profiles.begin() + static_cast<std::ptrdiff_t>(index), std::move(profile));
    if (last_seen) state_.last_seen.emplace(id, std::move(*last_seen));
    state_.file.active_id = previous_active;
    co_return std::move(saved).error();
  }
  co_return AppResult<void>{};
}

Task<AppResult<void>> ProfileStore::mark_seen(std::string id, std::string status) {
  auto guard = co_await mutex_.lock();
  if (!first_with_id(state_.file, id)) co_return AppResult<void>{};
  state_.last_seen[id] = LastSeen{std::move(status), options_.clock.utc()};
  state_.dirty = true;
  // The cast drops fractions of a second, so 59.9 seconds count as 59 and do not reach an interval
  // of 60.
  const auto since_save = std::chrono::duration_cast<std::chrono::seconds>(
      options_.clock.monotonic() - state_.last_save);
  // If this save fails the error is returned, but the new entry stays in memory and dirty stays
  // set.
  if (since_save >= options_.last_seen_save_interval) co_return save(state_);
  co_return AppResult<void>{};
}

Task<void> ProfileStore::save_if_dirty() {
  auto guard = co_await mutex_.lock();
  // Only mark_seen sets dirty. Any successful save, such as one made by insert, also writes the
  // waiting entries and clears it.
  if (state_.dirty) (void)save(state_);
}

}  // namespace torvek
