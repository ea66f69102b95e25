/*
 * Runs the profile store against real files in a fresh temporary folder and compares what it
 * answers with what it wrote. Store calls are coroutines: they run on the program's runtime while
 * the test thread waits on a future. The fixture supplies clocks that the test moves by hand, and
 * makes saves fail by putting a folder where the temporary file belongs. Many tests delete the
 * profile file between steps, so that its return proves a new save. After a failed save they often
 * make a later one succeed, to show that no rejected change was left in memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "profiles/profile_json.hpp"
#include "profiles/profile_store.hpp"
#include "profiles/profiles_file.hpp"
#include "profiles/utc_time.hpp"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `task` on the program's runtime and waits for its value. (co_spawn's
// own completion handler would need a default-constructible T.)
template <class T>
std::future<T> start(Task<T> task) {
  // The coroutine outlives this call, so it shares ownership of the promise; the future is taken
  // out before the coroutine can run.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The lambda captures nothing and gets the task and the promise as parameters, which are kept in
  // the coroutine frame. Captures would belong to the temporary lambda object and be gone once it
  // is destroyed, while the coroutine still runs.
  net::co_spawn(
      Runtime::global().executor(),
      [](Task<T> task, std::shared_ptr<std::promise<T>> promise) -> Task<void> {
        try {
          // A promise of void takes no value, so the two cases need different calls.
          if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise->set_value();
          } else {
            promise->set_value(co_await std::move(task));
          }
        } catch (...) {
          // The detached completion handler discards an exception, so it is handed to the future
          // and thrown again in the test by get().
          promise->set_exception(std::current_exception());
        }
      }(std::move(task), promise),
      net::detached);
  return future;
}

// Holds the calling thread until the task ends. Call it from the test thread, not from a coroutine
// on the runtime, whose own thread it would block.
template <class T>
T block_on(Task<T> task) {
  return start(std::move(task)).get();
}

ServerProfile stored(std::string id) {
  ServerProfile p;
  p.id = std::move(id);
  // Reads `p.id`, because the parameter has just been moved from.
  p.label = "label " + p.id;
  p.host = "h";
  p.port = 1;
  p.created_at = p.updated_at = *parse_rfc3339("2024-01-01T00:00:00Z");
  return p;
}

// The padding is deliberate: label and host are expected back trimmed, while the tags keep their
// leading space and the duplicate. Without a `pin`, the form asks for pinned trust but carries no
// fingerprint.
ProfileForm form(std::string label = "  서버  ", std::optional<std::string> pin = std::nullopt) {
  return ProfileForm{std::move(label), "\texample.com ", 8443, true, TrustMode::Pinned,
                     std::move(pin),   {" b", "a", "a"}};
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/torvek-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ / "profiles.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A store over `file` whose clocks the test moves by hand.
  std::unique_ptr<ProfileStore> make_store(ProfilesFile file = {}) {
    ProfileStoreOptions options;
    // Both clocks read members of the fixture through `this`, so a store must not be used after
    // its fixture is gone.
    options.clock.monotonic = [this] { return MonotonicTime(monotonic_.load() * 1ms); };
    options.clock.utc = [this] { return utc_base_ + utc_.load() * 1ms; };
    return std::make_unique<ProfileStore>(path_, std::move(file), std::move(options));
  }

  // Reads the file through the real loader. A missing file gives empty text, which the loader
  // refuses, so an absent file fails the test here and does not pass for an empty document.
  ProfilesFile on_disk() {
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    auto file = load_profiles_file(text.str());
    EXPECT_TRUE(file.ok()) << file.error().text();
    return file.value_or(ProfilesFile{});
  }
  bool written() { return fs::exists(path_); }
  void forget_file() { fs::remove(path_); }
  // The temporary file's place taken by a folder: every save fails.
  void block_writes() { fs::create_directory(store_temp_path(path_)); }
  void allow_writes() { fs::remove(store_temp_path(path_)); }

  fs::path dir_, path_;
  // Atomic because the test thread moves the clocks while the store may read them on the runtime.
  // This one decides when mark_seen saves; the UTC one supplies the recorded times.
  std::atomic<long> monotonic_{1'000'000};  // milliseconds
  std::atomic<long> utc_{0};
  const UtcTime utc_base_ = *parse_rfc3339("2025-03-01T12:00:00Z");
};

// A loaded document is taken as it stands, with a repeated id and an active id that matches no
// profile. No active id is a success without a value, whereas one that matches nothing is an
// error. Of two equal ids, find returns the first.
TEST_F(ProfileStoreTest, EmptyStoreAndLoadedQuirks) {
  auto empty = make_store();
  EXPECT_TRUE(block_on(empty->list()).empty());
  auto none = block_on(empty->active());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  ServerProfile first = stored("dup"), second = stored("dup");
  second.label = "second";
  auto store = make_store({{first, second, stored("x")}, "gone"});
  EXPECT_EQ(block_on(store->find("dup"))->label, "label dup");
  EXPECT_TRUE(block_on(store->find("DUP")).error().is(AppError::Kind::ProfileNotFound));
  EXPECT_TRUE(block_on(store->active()).error().is(AppError::Kind::ProfileNotFound));

  ASSERT_TRUE(block_on(store->remove("dup")).ok());  // both copies go
  ASSERT_EQ(block_on(store->list()).size(), 1u);
  EXPECT_EQ(on_disk().profiles.size(), 1u);
  EXPECT_EQ(on_disk().active_id, std::optional<std::string>("gone"));  // not the removed id
  EXPECT_EQ(block_on(store->remove("dup")).error(), AppError::profile_not_found());
}

// The id is checked before anything is written, so an unknown one leaves no file. After that a
// save follows even when the active id stays the same.
TEST_F(ProfileStoreTest, SetActiveAlwaysWritesAfterTheCheck) {
  auto store = make_store({{stored("a"), stored("b")}, std::nullopt});
  EXPECT_EQ(block_on(store->set_active("zzz")).error(), AppError::profile_not_found());
  EXPECT_FALSE(written());

  ASSERT_TRUE(block_on(store->set_active(std::nullopt)).ok());  // none when none: still written
  EXPECT_TRUE(written());
  forget_file();
  ASSERT_TRUE(block_on(store->set_active("b")).ok());
  forget_file();
  ASSERT_TRUE(block_on(store->set_active("b")).ok());  // unchanged: still written
  EXPECT_EQ(on_disk().active_id, std::optional<std::string>("b"));
  EXPECT_EQ(block_on(store->active())->value().id, "b");
}

TEST_F(ProfileStoreTest, InsertBuildsStoresAndActivates) {
  auto store = make_store();
  // The fingerprint has 4 hex digits between the colons and 60 after them: 64 once the colons are
  // dropped, expected in lower case.
  auto first = block_on(store->insert(form("  서버  ", "AB:cd:" + std::string(60, 'E'))));
  ASSERT_TRUE(first.ok()) << first.error().text();
  // The fixed 4 and the `[89ab]` are the version and variant digits of a random UUID.
  EXPECT_TRUE(std::regex_match(
      first->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first->id;
  EXPECT_EQ(first->label, "서버");
  EXPECT_EQ(first->host, "example.com");
  EXPECT_EQ(first->port, 8443);
  EXPECT_EQ(first->cert_sha256, "abcd" + std::string(60, 'e'));
  EXPECT_EQ(first->tags, (std::vector<std::string>{" b", "a", "a"}));
  EXPECT_EQ(first->created_at, utc_base_);
  EXPECT_EQ(first->updated_at, utc_base_);
  EXPECT_FALSE(first->last_seen_at.has_value());
  EXPECT_EQ(on_disk(), (ProfilesFile{{*first}, first->id}));  // the first becomes active

  auto second = block_on(store->insert(form("two", ":::")));
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->cert_sha256.has_value());  // colons only: no fingerprint
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(on_disk(), (ProfilesFile{{*first, *second}, first->id}));  // active kept
}

TEST_F(ProfileStoreTest, FailedInsertLeavesNothingBehind) {
  auto store = make_store();
  block_writes();
  EXPECT_EQ(block_on(store->insert(form())).error().text(),
            "저장소 오류: Is a directory (os error 21)");
  EXPECT_TRUE(block_on(store->list()).empty());
  // The first insert would also have set the active id, so that must be taken back together with
  // the profile.
  EXPECT_FALSE(block_on(store->active())->has_value());

  // A later save of any kind does not bring it back.
  allow_writes();
  // Any save writes the whole document, so a profile wrongly kept in memory would turn up in the
  // file here.
  ASSERT_TRUE(block_on(store->set_active(std::nullopt)).ok());
  EXPECT_EQ(on_disk(), ProfilesFile{});

  auto kept = block_on(store->insert(form("kept")));
  ASSERT_TRUE(kept.ok());
  block_writes();
  ASSERT_FALSE(block_on(store->insert(form("lost"))).ok());
  auto list = block_on(store->list());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, "kept");
  EXPECT_EQ(block_on(store->active())->value().id, kept->id);
}

TEST_F(ProfileStoreTest, UpdateReplacesTheEditableFields) {
  auto store = make_store({{stored("a"), stored("b")}, "a"});
  EXPECT_EQ(block_on(store->update("zzz", form())).error(), AppError::profile_not_found());
  EXPECT_FALSE(written());

  // Recorded before the clock moves: the last-seen time stays at the base time while the update is
  // stamped five seconds later.
  ASSERT_TRUE(block_on(store->mark_seen("b", "error")).ok());
  utc_ = 5000;
  auto updated = block_on(store->update("b", form(" new ", std::nullopt)));
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->id, "b");
  EXPECT_EQ(updated->label, "new");
  EXPECT_EQ(updated->trust_mode, TrustMode::Pinned);
  EXPECT_EQ(updated->created_at, stored("b").created_at);
  EXPECT_EQ(updated->updated_at, utc_base_ + 5s);
  EXPECT_EQ(updated->last_status, std::optional<std::string>("error"));  // kept, overlaid
  // The written profile equals the returned one, so the waiting last-seen entry went to disk with
  // the update.
  EXPECT_EQ(on_disk().profiles.at(1), *updated);

  // A failed save puts the profile back, also when a later save succeeds.
  const ServerProfile kept = *block_on(store->find("a"));
  block_writes();
  EXPECT_EQ(block_on(store->update("a", form("not saved"))).error().text(),
            "저장소 오류: Is a directory (os error 21)");
  EXPECT_EQ(*block_on(store->find("a")), kept);
  allow_writes();
  // This save has nothing to do with the failed update, yet it would write the rejected label if
  // the old profile had not been put back.
  ASSERT_TRUE(block_on(store->set_active("a")).ok());
  EXPECT_EQ(on_disk().profiles.at(0), kept);
}

TEST_F(ProfileStoreTest, RemoveMovesTheActiveId) {
  // Removing the active profile has to leave an id that still matches one, or none at all, since
  // active() answers with an error for an id it cannot find.
  auto store = make_store({{stored("a"), stored("b"), stored("c")}, "b"});
  ASSERT_TRUE(block_on(store->remove("c")).ok());  // not active: kept
  EXPECT_EQ(on_disk().active_id, std::optional<std::string>("b"));
  ASSERT_TRUE(block_on(store->remove("b")).ok());  // active: the first remaining
  EXPECT_EQ(on_disk().active_id, std::optional<std::string>("a"));
  ASSERT_TRUE(block_on(store->remove("a")).ok());  // the last: none
  EXPECT_EQ(on_disk(), ProfilesFile{});
}

// A delete or a change of the active profile whose save fails is undone, as
// a failed insert or update is: every removed profile (an id held twice
// too) is back in its place with its last-seen entry, and the active id is
// as it was; a later save of any kind writes them all.
TEST_F(ProfileStoreTest, AFailedRemoveOrSetActiveIsUndone) {
  ServerProfile twice = stored("dup");
  twice.label = "second copy";
  // The two `dup` entries sit at positions 1 and 3, so undoing their removal means putting each
  // back in its own place, not adding both at the end.
  auto store = make_store({{stored("a"), stored("dup"), stored("b"), twice}, "dup"});
  ASSERT_TRUE(block_on(store->mark_seen("dup", "connected")).ok());
  ASSERT_TRUE(block_on(store->mark_seen("b", "error")).ok());
  const auto before = block_on(store->list());
  ASSERT_EQ(before.at(1).last_status, std::optional<std::string>("connected"));

  block_writes();
  // `dup` covers the double and active id, `a` the front of the list without a last-seen entry,
  // and `b` a single profile with one.
  for (const char* id : {"dup", "a", "b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(block_on(store->remove(id)).error().text(),
              "저장소 오류: Is a directory (os error 21)");
    EXPECT_EQ(block_on(store->list()), before);
    EXPECT_EQ(block_on(store->active())->value().id, "dup");
  }
  for (const auto& id : {std::optional<std::string>("b"), std::optional<std::string>()}) {
    EXPECT_TRUE(block_on(store->set_active(id)).error().is(AppError::Kind::Store));
    EXPECT_EQ(block_on(store->active())->value().id, "dup");
  }
  // Neither the two mark_seen calls, made with the clock standing still, nor the failed saves have
  // produced a profile file.
  EXPECT_FALSE(written());

  allow_writes();
  block_on(store->save_if_dirty());  // last-seen entries wait: it writes
  EXPECT_EQ(on_disk().profiles, before);
  EXPECT_EQ(on_disk().active_id, std::optional<std::string>("dup"));
  ASSERT_TRUE(block_on(store->remove("dup")).ok());  // now both copies go
  EXPECT_EQ(on_disk().profiles.size(), 2u);
  EXPECT_EQ(on_disk().active_id, std::optional<std::string>("a"));
}

TEST_F(ProfileStoreTest, LastSeenIsShownAtOnceAndSavedByTheRules) {
  auto store = make_store({{stored("a")}, "a"});
  ASSERT_TRUE(block_on(store->mark_seen("nobody", "connected")).ok());
  block_on(store->save_if_dirty());
  EXPECT_FALSE(written());  // an unknown id changes nothing

  // One millisecond short of the 60,000 that mark_seen waits for, counted from the creation of the
  // store.
  monotonic_ += 59'999;
  utc_ = 1;
  ASSERT_TRUE(block_on(store->mark_seen("a", "connected")).ok());
  EXPECT_FALSE(written());  // 59 s since the store was made
  auto seen = block_on(store->find("a"));
  EXPECT_EQ(seen->last_status, std::optional<std::string>("connected"));
  EXPECT_EQ(seen->last_seen_at, utc_base_ + 1ms);
  EXPECT_EQ(block_on(store->list())[0], *seen);

  // Saves without regard to the waiting time, and also starts a new 60-second count for mark_seen.
  block_on(store->save_if_dirty());
  EXPECT_EQ(on_disk().profiles.at(0), *seen);
  forget_file();
  block_on(store->save_if_dirty());
  EXPECT_FALSE(written());  // clean: nothing to save

  // Exactly 60,000 ms since the last save, so the limit itself already counts as elapsed.
  monotonic_ += 60'000;  // 60 s after that save: mark_seen saves at once
  ASSERT_TRUE(block_on(store->mark_seen("a", "error")).ok());
  EXPECT_EQ(on_disk().profiles.at(0).last_status, std::optional<std::string>("error"));

  // A failed save keeps the entry waiting; the next save_if_dirty writes it.
  forget_file();
  monotonic_ += 60'000;
  block_writes();
  // The error concerns only the save: the new status stays in memory and is still waiting to be
  // written.
  EXPECT_TRUE(block_on(store->mark_seen("a", "connected")).error().is(AppError::Kind::Store));
  block_on(store->save_if_dirty());  // fails again, silently
  allow_writes();
  block_on(store->save_if_dirty());
  EXPECT_EQ(on_disk().profiles.at(0).last_status, std::optional<std::string>("connected"));
}

TEST_F(ProfileStoreTest, ConcurrentInsertsAreSerialised) {
  auto store = make_store();
  std::vector<std::future<AppResult<ServerProfile>>> results;
  // All 16 inserts are started before the first result is awaited, so they can overlap. They share
  // one temporary file name, and saves that ran into each other could lose profiles or fail.
  for (int i = 0; i < 16; ++i) {
    results.push_back(start(store->insert(form("s" + std::to_string(i)))));
  }
  std::set<std::string> ids;
  for (auto& result : results) ids.insert(result.get()->id);
  EXPECT_EQ(ids.size(), 16u);
  EXPECT_EQ(on_disk().profiles.size(), 16u);
  // The order in which the inserts finish is not fixed, so the file is compared with the store's
  // own list and not with the order of the labels.
  EXPECT_EQ(on_disk().profiles, block_on(store->list()));
}

}  // namespace
}  // namespace torvek
