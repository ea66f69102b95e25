// The set-up hook on real temporary data folders: what it creates, reads,
// recovers and refuses. (The fatal cases on the real program: tests/e2e.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

#include "lib/setup.hpp"
#include "support/fleet.hpp"
#include "support/self_child.hpp"

namespace torvek {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr const char* kDocument = R"({
  "profiles": [
    {
      "id": "p1",
      "label": "웹 서버",
      "host": "10.0.0.5",
      "port": 8443,
      "useTls": true,
      "trustMode": "Strict",
      "certSha256": null,
      "tags": ["prod"],
      "createdAt": "2024-03-01T09:00:00Z",
      "updatedAt": "2024-03-01T09:00:00Z",
      "lastSeenAt": null,
      "lastStatus": null
    }
  ],
  "active_id": "p1"
})";

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A start of the loader in a process of its own, where writing is limited:
// "fsize" allows files of 200 bytes at most, "readonly" cannot change the
// data folder (the test makes it read-only; as root the child becomes
// nobody). Prints "ok <number of profiles>" or "error <display text>".
[[maybe_unused]] const bool limited_start = [] {
  auto argument = test::role_argument("limited-start");
  if (!argument) return false;
  const std::size_t newline = argument->find('\n');
  const std::string mode = argument->substr(0, newline);
  const fs::path profile_file = argument->substr(newline + 1);
  if (mode == "fsize") {
    const rlimit limit{200, 200};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    ::signal(SIGXFSZ, SIG_IGN);  // a write over the limit fails instead
  } else if (::geteuid() == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(2);
  }
  auto loaded = load_profiles_at_start(profile_file);
  if (loaded.ok())
    std::printf("ok %zu", loaded->profiles.size());
  else
    std::printf("error %s", loaded.error().error.text().c_str());
  std::fflush(stdout);
  std::_Exit(0);
}();

class SetupTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return share / "dev.torvekpanel.desktop"; }
  fs::path profile_file() const { return data_dir() / "profiles.json"; }
  fs::path recovery_file() const { return data_dir() / "profiles.json.tmp"; }

  Result<void, SetupFailure> run() {
    SetupOptions options;
    options.app_data_dir = [dir = share] { return std::optional(dir); };
    options.pool_clock = clock.pool_clock();
    return setup_app_with(app, options);
  }
  std::string error_of(const Result<void, SetupFailure>& result) {
    if (result.ok()) return "ok";
    EXPECT_TRUE(result.error().error.is(AppError::Kind::Store)) << result.error().error.debug();
    return result.error().error.text();
  }
  std::vector<ServerProfile> profiles() {
    auto state = app.state<AppState>();
    if (!state) return {};
    return block_on(state->store->list());
  }

  TempFolder root;
  fs::path share = root.path() / "share";  // the roaming application-data folder
  ManualClock clock;
  shell::AppHandle app;
};

TEST_F(SetupTest, FirstRunCreatesTheFolderWritesNothingAndStartsThePoller) {
  ASSERT_EQ(error_of(run()), "ok");
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_TRUE(fs::is_empty(data_dir()));
  auto state = app.state<AppState>();
  ASSERT_TRUE(state && state->store && state->pool);
  EXPECT_EQ(state->store->path(), profile_file());
  EXPECT_TRUE(profiles().empty());
  EXPECT_FALSE(block_on(state->store->active())->has_value());
  EXPECT_TRUE(state->pool->statuses().empty());
  // The poller's first act is its 45 s wait.
  EXPECT_EQ(clock.wait_for_sleeper(), std::chrono::milliseconds(45s));
}

// With the umask that most systems give (022), the data folder and every
// file of the program in it are still the user's alone; a folder left open
// by an earlier start is tightened once, with one line.
TEST_F(SetupTest, TheDataFolderAndTheProfileFileArePrivate) {
  const auto mode_of = [](const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
  };
  const mode_t umask_before = ::umask(022);
  ::testing::internal::CaptureStderr();
  const std::string result = error_of(run());
  const std::string first_said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(result, "ok");
  EXPECT_EQ(first_said, "");
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  auto store = app.state<AppState>()->store;
  ASSERT_TRUE(block_on(store->insert(ProfileForm{
                           "웹", "10.0.0.5", 8443, true, TrustMode::Strict, std::nullopt, {}}))
                  .ok());
  EXPECT_EQ(mode_of(profile_file()), 0600u);

  // A stricter mode of the user's own is kept; a looser one is not.
  for (const unsigned chosen : {0400u, 0644u}) {
    fs::permissions(profile_file(), static_cast<fs::perms>(chosen));
    ASSERT_TRUE(block_on(store->set_active(std::nullopt)).ok());
    EXPECT_EQ(mode_of(profile_file()), chosen & 0600u) << std::oct << chosen;
  }

  fs::permissions(data_dir(), fs::perms(0755));
  app = shell::AppHandle();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(error_of(run()), "ok");
  app = shell::AppHandle();
  ASSERT_EQ(error_of(run()), "ok");
  const std::string said = ::testing::internal::GetCapturedStderr();
  ::umask(umask_before);
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(said, "데이터 폴더 " + data_dir().string() +
                      "에 다른 사용자의 접근 권한이 있어 소유자 전용(0700)으로 바꿨습니다\n");
}

TEST_F(SetupTest, ReadsTheProfileFile) {
  fs::create_directories(data_dir());
  write(profile_file(), kDocument);
  ASSERT_EQ(error_of(run()), "ok");
  ASSERT_EQ(profiles().size(), 1u);
  EXPECT_EQ(profiles()[0].label, "웹 서버");
  EXPECT_EQ(block_on(app.state<AppState>()->store->active())->value().id, "p1");
  EXPECT_EQ(read_text(profile_file()), kDocument);  // read, not rewritten
}

TEST_F(SetupTest, RecoversFromTheTemporaryFileAndWritesItBack) {
  fs::create_directories(data_dir());
  write(recovery_file(), kDocument);
  ASSERT_EQ(error_of(run()), "ok");
  ASSERT_EQ(profiles().size(), 1u);
  EXPECT_EQ(profiles()[0].id, "p1");
  EXPECT_FALSE(fs::exists(recovery_file()));
  auto written = load_profiles_file(read_text(profile_file()));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->profiles, profiles());
  EXPECT_EQ(written->active_id, "p1");
}

// Recovery where writing fails: the file recovered from is never written
// over, and the next start, free of the limit, still finds the profiles.
TEST_F(SetupTest, RecoveryThatCannotWriteLosesNothing) {
  const std::string unfinished(std::string_view(kDocument).substr(0, 150));
  struct Case {
    const char* mode;
    std::string recovery;
    const char* child_says;  // its first word and more
    bool renamed;            // the recovery file became the profile file
  } cases[] = {
      {"fsize", kDocument, "ok 1", true},
      {"readonly", kDocument, "ok 1", false},
      // Cannot be set aside: fatal, as an unreadable recovery file is.
      {"readonly", unfinished, "error 저장소 오류: EOF while parsing", false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.child_says);
    share = root.path() / ("share-" + std::to_string(round++));
    fs::create_directories(data_dir());
    write(recovery_file(), c.recovery);
    if (std::string_view(c.mode) == "readonly") {
      fs::permissions(root.path(), fs::perms(0755));
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(recovery_file().c_str(), kNobody, kNobody), 0);
      }
      fs::permissions(data_dir(), fs::perms(0555));
    }
    const auto child = test::run_role("limited-start", c.mode + ("\n" + profile_file().string()));
    fs::permissions(data_dir(), fs::perms(0755));
    ASSERT_EQ(child.exit_code, 0);
    EXPECT_TRUE(child.output.starts_with(c.child_says)) << child.output;

    if (c.renamed) {
      EXPECT_EQ(read_text(profile_file()), c.recovery);
      EXPECT_FALSE(fs::exists(recovery_file()));
    } else {
      EXPECT_EQ(read_text(recovery_file()), c.recovery);
      EXPECT_FALSE(fs::exists(profile_file()));
    }

    app = shell::AppHandle();
    ASSERT_EQ(error_of(run()), "ok");
    if (c.recovery == kDocument) {
      ASSERT_EQ(profiles().size(), 1u);
      EXPECT_EQ(profiles()[0].id, "p1");
    } else {
      EXPECT_TRUE(profiles().empty());
      EXPECT_EQ(read_text(recovery_file().string() + ".broken"), c.recovery);
    }
  }
}

// A recovery file that is no document while the profile file is missing is
// a first save that never finished: it is kept under a numbered broken name,
// never replaced, and the start goes on with an empty store.
TEST_F(SetupTest, AnUnfinishedFirstSaveIsSetAside) {
  const std::string_view document = kDocument;
  const std::size_t in_korean = document.find("웹") + 1;  // inside a character
  const std::string unfinished[] = {
      std::string(document.substr(0, 150)),        // cut in a string
      std::string(document.substr(0, in_korean)),  // not UTF-8
      "",                                          // created, nothing written
  };
  const fs::path broken[] = {recovery_file().string() + ".broken",
                             recovery_file().string() + ".broken.1",
                             recovery_file().string() + ".broken.2"};
  fs::create_directories(data_dir());
  fs::permissions(data_dir(), fs::perms::owner_all);  // as the program makes it: no line about it
  for (std::size_t i = 0; i < std::size(unfinished); ++i) {
    SCOPED_TRACE(i);
    write(recovery_file(), unfinished[i]);
    app = shell::AppHandle();
    ::testing::internal::CaptureStderr();
    const std::string result = error_of(run());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, "ok");
    EXPECT_TRUE(profiles().empty());
    EXPECT_FALSE(fs::exists(recovery_file()));
    EXPECT_FALSE(fs::exists(profile_file()));
    for (std::size_t j = 0; j <= i; ++j) {
      EXPECT_TRUE(fs::is_regular_file(broken[j])) << broken[j];
      EXPECT_EQ(read_text(broken[j]), unfinished[j]);
    }
    EXPECT_NE(said.find(broken[i].string()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.ends_with("\n"));
  }
  EXPECT_FALSE(fs::exists(recovery_file().string() + ".broken.3"));
}

TEST_F(SetupTest, ReadFailuresAreFatal) {
  const auto main_file = [](const fs::path& main, const fs::path&) { return main; };
  struct Case {
    const char* what;
    std::function<void(const fs::path& main, const fs::path& tmp)> prepare;
    std::string text;
    // The file the failure names: the profile file or the recovery file.
    std::function<fs::path(const fs::path& main, const fs::path& tmp)> file;
  } cases[] = {
      {"a directory named profiles.json",
       [](const fs::path& main, const fs::path&) { fs::create_directory(main); },
       "저장소 오류: Is a directory (os error 21)", main_file},
      {"bytes that are not UTF-8",
       [](const fs::path& main, const fs::path&) {
         write(main, "{\"profiles\": [], \"active_id\": \"\xFF\xFE\"}");
       },
       "저장소 오류: stream did not contain valid UTF-8", main_file},
      {"a corrupt profile file beside a valid temporary file",
       [](const fs::path& main, const fs::path& tmp) {
         write(main, "{\n  \"profiles\": [\n    {\"id\": 5}\n  ]\n}");
         write(tmp, kDocument);
       },
       "저장소 오류: invalid type: integer `5`, expected a string at line 3 column 12", main_file},
      {"an unreadable temporary file without a profile file",
       [](const fs::path&, const fs::path& tmp) { fs::create_directory(tmp); },
       "저장소 오류: Is a directory (os error 21)",
       [](const fs::path&, const fs::path& tmp) { return tmp; }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    share = root.path() / ("share-" + std::to_string(round++));
    fs::create_directories(data_dir());
    c.prepare(profile_file(), recovery_file());
    const auto before_main = fs::exists(profile_file()) && fs::is_regular_file(profile_file())
                                 ? read_text(profile_file())
                                 : std::string();
    const auto before_tmp =
        fs::exists(recovery_file()) ? read_text(recovery_file()) : std::string();
    app = shell::AppHandle();
    const auto failed = run();
    EXPECT_EQ(error_of(failed), c.text);
    // The file that could not be had, for the dialog that names it.
    if (!failed.ok()) {
      EXPECT_EQ(failed.error().file, c.file(profile_file(), recovery_file()));
    }
    EXPECT_EQ(app.state<AppState>(), nullptr);
    if (!before_main.empty()) {
      EXPECT_EQ(read_text(profile_file()), before_main);  // untouched
    }
    if (!before_tmp.empty()) {
      EXPECT_EQ(read_text(recovery_file()), before_tmp);
    }
  }
}

TEST_F(SetupTest, FolderFailures) {
  SetupOptions unresolved;
  unresolved.app_data_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(error_of(setup_app_with(app, unresolved)), "저장소 오류: unknown path");

  fs::create_directories(share);
  write(data_dir(), "a file where the folder belongs");
  EXPECT_EQ(error_of(run()), "저장소 오류: Not a directory (os error 20)");
  EXPECT_EQ(app.state<AppState>(), nullptr);
}

TEST_F(SetupTest, AnAppStateRegisteredBeforeStays) {
  auto earlier = std::make_shared<AppState>();
  app.manage(earlier);
  ASSERT_EQ(error_of(run()), "ok");
  EXPECT_EQ(app.state<AppState>(), earlier);
}

}  // namespace
}  // namespace torvek
