// Saves of the profile file killed at any moment, the very first save of a
// data folder included, each followed by a start of the set-up hook on what
// they left: every start succeeds, and no byte of a recovery file is lost.
#include <gtest/gtest.h>

#include <random>

#include <sys/prctl.h>
#include <sys/resource.h>

#include "lib/setup.hpp"
#include "profiles/profile_json.hpp"
#include "support/fleet.hpp"
#include "support/self_child.hpp"

namespace torvek {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr const char* kWriterRole = "profile-writer";

ProfilesFile document(const std::string& id, std::size_t count) {
  ProfilesFile file;
  for (std::size_t i = 0; i < count; ++i) {
    ServerProfile p;
    p.id = id + "-" + std::to_string(i);
    p.label = std::string(200, 'x');
    p.host = "example.com";
    p.port = 443;
    file.profiles.push_back(p);
  }
  file.active_id = id + "-0";
  return file;
}

// The writer saves these in turn. The first is large, so that its writing
// takes long enough to be cut short.
const ProfilesFile& saved_document(std::size_t turn) {
  static const ProfilesFile documents[] = {document("a", 1000), document("b", 60)};
  return documents[turn % 2];
}

// Saves the two documents in turn until it is killed. The argument is a
// file-size limit and the profile file's path, on two lines: a limit other
// than 0 kills the writer (SIGXFSZ) at that byte of its first save. The
// writer dumps no core, which that signal would leave in the working folder:
// a core size limit of 0 for a core file, and not dumpable for a core
// pattern that pipes to a program (the limit does not hold there).
[[maybe_unused]] const bool writer = [] {
  auto argument = role_argument(kWriterRole);
  if (!argument) return false;
  const rlimit no_core{0, 0};
  if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::prctl(PR_SET_DUMPABLE, 0) != 0) std::_Exit(2);
  const std::size_t newline = argument->find('\n');
  const rlim_t size_limit = std::stoull(argument->substr(0, newline));
  const fs::path path = argument->substr(newline + 1);
  if (size_limit != 0) {
    const rlimit limit{size_limit, size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
  }
  for (std::size_t turn = 0;; ++turn) {
    if (!write_profiles_file(path, saved_document(turn))) std::_Exit(3);
  }
}();

std::optional<std::string> bytes_of(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  return read_text(path);
}

// Waits until `path` exists; false after a bound for a hang (a start of
// this program under a sanitizer on a busy machine takes seconds).
bool appears(const fs::path& path) {
  const auto deadline = Clock::now() + 30s;
  std::error_code ignored;
  while (!fs::exists(path, ignored)) {
    if (Clock::now() > deadline) return false;
  }
  return true;
}

TEST(InterruptedSaveTest, EveryStartAfterAKilledWriterSucceedsAndKeepsEveryByte) {
  TempFolder root;
  const fs::path data_dir = root.path() / "dev.torvekpanel.desktop";
  const fs::path profile_file = data_dir / "profiles.json";
  const fs::path recovery_file = data_dir / "profiles.json.tmp";
  fs::create_directories(data_dir);

  std::mt19937 random(std::random_device{}());
  std::vector<std::pair<fs::path, std::string>> set_aside;  // every one so far, with its bytes
  int renamed = 0;
  const std::string first_text = profiles_file_text(saved_document(0));
  for (int round = 0; round < 21; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round begins without a profile file, so its first save is the
    // folder's very first. One round in three kills the writer while that
    // first save is under way, one cuts the first save short at a byte
    // drawn at random (a file-size limit: whatever the machine's pace), and
    // one kills the writer at any moment of the saves that follow.
    const int kind = round % 3;
    const std::size_t size_limit =
        kind == 1 ? std::uniform_int_distribution<std::size_t>(1, first_text.size() - 1)(random)
                  : 0;
    const pid_t child =
        spawn_role(kWriterRole, std::to_string(size_limit) + "\n" + profile_file.string());
    ASSERT_GT(child, 0);
    if (kind != 1) {
      ASSERT_TRUE(appears(recovery_file));
      if (kind == 0) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution(0, 300)(random)));
      } else {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution(0, 60)(random)));
      }
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with status " << status;

    const auto profile_bytes = bytes_of(profile_file);
    const auto recovery_bytes = bytes_of(recovery_file);
    if (kind == 1) {
      // The case this test is for: the first save cut short at that byte,
      // nothing committed, and a recovery file that holds only a part of the
      // document, which never loads: the start below must set it aside.
      ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
      ASSERT_FALSE(profile_bytes) << "the first save was committed despite the cut";
      ASSERT_TRUE(recovery_bytes) << "the cut save left no recovery file";
      ASSERT_EQ(recovery_bytes->size(), size_limit);
      ASSERT_TRUE(first_text.starts_with(*recovery_bytes));
      ASSERT_FALSE(load_profiles_file(*recovery_bytes).ok());
    }

    shell::AppHandle app;
    ManualClock clock;
    SetupOptions options;
    options.app_data_dir = [&] { return std::optional(root.path()); };
    options.pool_clock = clock.pool_clock();
    auto started = setup_app_with(app, options);
    ASSERT_TRUE(started.ok()) << started.error().error.text();
    const auto state = app.state<AppState>();
    ProfilesFile loaded;
    loaded.profiles = block_on(state->store->list());
    if (!loaded.profiles.empty()) loaded.active_id = block_on(state->store->active())->value().id;

    if (profile_bytes) {
      // A committed document: read; the recovery file is left as it is.
      auto committed = load_profiles_file(*profile_bytes);
      ASSERT_TRUE(committed.ok()) << committed.error().text();
      EXPECT_EQ(loaded, *committed);
      EXPECT_EQ(bytes_of(recovery_file), recovery_bytes);
    } else if (recovery_bytes) {
      EXPECT_FALSE(fs::exists(recovery_file));
      if (auto finished = load_profiles_file(*recovery_bytes); finished.ok()) {
        EXPECT_EQ(loaded, *finished);
        EXPECT_EQ(bytes_of(profile_file), recovery_bytes);  // renamed into place
        ++renamed;
      } else {
        EXPECT_EQ(loaded, ProfilesFile{});
        const fs::path broken = recovery_file.string() + ".broken" +
                                (set_aside.empty() ? "" : "." + std::to_string(set_aside.size()));
        EXPECT_EQ(bytes_of(broken), recovery_bytes);
        set_aside.emplace_back(broken, *recovery_bytes);
      }
    } else {
      EXPECT_EQ(loaded, ProfilesFile{});  // killed before its first save began
    }
    for (const auto& [path, bytes] : set_aside) EXPECT_EQ(bytes_of(path), bytes) << path;
    if (::testing::Test::HasFailure()) break;

    // The next start finds what this one left.
    auto again = load_profiles_at_start(profile_file);
    ASSERT_TRUE(again.ok()) << again.error().error.text();
    EXPECT_EQ(*again, loaded);

    fs::remove(profile_file);
    fs::remove(recovery_file);
  }
  std::printf("first saves cut short and set aside: %zu, recovery files renamed: %d\n",
              set_aside.size(), renamed);
}

}  // namespace
}  // namespace torvek
