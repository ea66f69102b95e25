// One running copy per data folder, between real processes: the lock file,
// its release however the holder ends, the wake-up channel, and what another
// user can no longer do to either. (The program itself, twice: tests/e2e.)
#include "lib/single_copy.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/private_folder.hpp"
#include "support/fleet.hpp"
#include "support/self_child.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;
using namespace test;
namespace fs = std::filesystem;
using State = platform::FileLock::State;
using Outcome = DataFolderClaim::Outcome;

// A forked child running `body`; it reports through `ready()` and ends with
// the body's result.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body) {
    if (::pipe(up_) != 0 || ::pipe(down_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up_[0]);
      ::close(down_[1]);
      ::_exit(body(*this));
    }
    ::close(up_[1]);
    ::close(down_[0]);
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(up_[0]);
    ::close(down_[1]);
  }

  // In the child: tells the parent a number (a step done, a pid).
  void tell(long value) { (void)!::write(up_[1], &value, sizeof value); }
  // In the child: waits until the parent says to go on or goes away.
  void await_parent() {
    char byte;
    (void)!::read(down_[0], &byte, 1);
  }

  // In the parent.
  long heard() {
    long value = -1;
    return ::read(up_[0], &value, sizeof value) == sizeof value ? value : -1;
  }
  void go_on() { (void)!::write(down_[1], "x", 1); }
  void kill(int signal) { ::kill(pid_, signal); }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool ended_ = false;
};

// In a child: becomes the nobody account.
bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

State lock_state(const fs::path& lock_file) {
  auto lock = platform::FileLock::open(lock_file);
  EXPECT_TRUE(lock.ok());
  return lock ? lock->try_lock() : State::Unavailable;
}

// A child that holds the folder's lock (and nothing else) until told to end.
int hold_lock(Child& self, const fs::path& folder) {
  auto lock = platform::FileLock::open(folder / kLockFileName);
  if (!lock || lock->try_lock() != State::Held) return 1;
  self.tell(1);
  self.await_parent();
  return 0;
}

// A listening seqpacket socket at `path` that takes every connection, as
// the running copy does; runs until killed.
int answer_everyone(Child& self, const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 8) != 0) return 4;
  self.tell(1);
  for (;;) {
    const int connection = ::accept(fd, nullptr, nullptr);
    if (connection < 0) continue;
    ::close(connection);
  }
}

class SingleCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
  }

  DataFolderClaim claim() { return DataFolderClaim::claim(folder, runtime, quick); }
  fs::path socket_of(const fs::path& data_folder, const std::optional<fs::path>& in) {
    auto path = present_socket_path(data_folder, *platform::folder_identity(data_folder), in);
    EXPECT_TRUE(path.has_value());
    return path.value_or(fs::path());
  }

  TempFolder root;
  fs::path folder = root.path() / "share" / "dev.torvekpanel.desktop";
  fs::path runtime = root.path() / "run";  // as $XDG_RUNTIME_DIR would be
  // For a start that must give up: it tries for a short time.
  SingleCopyLimits quick{300ms, 20ms};
  // For a start that must reach the running copy: it tries far longer than
  // that takes on a busy machine, so that only a start that cannot reach it
  // gives up.
  SingleCopyLimits patient{30s, 20ms};
};

// How long the parent waits for a child's step: a bound for a hang.
constexpr int kHangMs = 30'000;

TEST_F(SingleCopyTest, TheLockIsExclusiveAndReleasedHoweverTheHolderEnds) {
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, root.path() / "alias");
  const fs::path lock_file = folder / kLockFileName;
  const std::vector<std::pair<const char*, int>> endings = {
      {"exits", 0}, {"is killed", SIGKILL}, {"aborts, as a panic does", SIGABRT}};
  for (const auto& [how, signal] : endings) {
    SCOPED_TRACE(how);
    Child holder([&](Child& self) { return hold_lock(self, folder); });
    ASSERT_EQ(holder.heard(), 1);
    EXPECT_EQ(lock_state(lock_file), State::HeldElsewhere);
    // Another path to the same folder meets the same lock.
    EXPECT_EQ(lock_state(root.path() / "alias" / kLockFileName), State::HeldElsewhere);
    if (signal) {
      holder.kill(signal);
      EXPECT_EQ(holder.wait(), 128 + signal);
    } else {
      holder.go_on();
      EXPECT_EQ(holder.wait(), 0);
    }
    EXPECT_EQ(lock_state(lock_file), State::Held);
  }
  EXPECT_EQ(mode_of(lock_file), 0600);
  // A symbolic link in the lock file's place is not followed.
  fs::remove(lock_file);
  fs::create_symlink(root.path() / "elsewhere", lock_file);
  EXPECT_FALSE(platform::FileLock::open(lock_file).ok());
  EXPECT_FALSE(fs::exists(root.path() / "elsewhere"));
}

TEST_F(SingleCopyTest, ALaterStartIsAnsweredByTheRunningCopyAndACopyElsewhereRuns) {
  const mode_t umask_before = ::umask(022);
  auto first = claim();
  ::umask(umask_before);
  ASSERT_TRUE(first.held());
  // The folder, its lock file and the channel are the user's alone.
  EXPECT_EQ(mode_of(folder), 0700);
  EXPECT_EQ(mode_of(folder / kLockFileName), 0600);
  const fs::path socket = socket_of(folder, runtime);
  EXPECT_EQ(socket.parent_path(), runtime);
  EXPECT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(mode_of(socket), 0600);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  auto requests = first.present_requests();
  ASSERT_GE(requests.fd, 0);
  EXPECT_FALSE(requests.take());

  const auto started = std::chrono::steady_clock::now();
  Child later([&](Child&) {
    auto claim = DataFolderClaim::claim(folder, runtime, patient);
    return claim.another_copy_runs() && !claim.held() ? 0 : 1;
  });
  // The request waits for the running copy's loop, which takes it.
  pollfd readable{requests.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, kHangMs), 1);
  EXPECT_TRUE(requests.take());
  EXPECT_EQ(later.wait(), 0);
  // Answered, not timed out: long before the start would have given up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, patient.reach_for / 3);
  EXPECT_FALSE(requests.take());  // taken once

  Child elsewhere([&](Child& self) {
    auto claim = DataFolderClaim::claim(root.path() / "other-home" / "data", runtime, quick);
    self.tell(claim.held() && claim.present_requests().fd >= 0 ? 1 : 0);
    self.await_parent();
    return 0;
  });
  EXPECT_EQ(elsewhere.heard(), 1);
  EXPECT_FALSE(requests.take());

  // Once the holder goes, so does its socket file; the lock file stays.
  first = DataFolderClaim();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_TRUE(fs::exists(folder / kLockFileName));
}

TEST_F(SingleCopyTest, WithoutARuntimeFolderTheChannelLiesInTheDataFolderIfItsPathFits) {
  auto first = DataFolderClaim::claim(folder, std::nullopt, quick);
  ASSERT_TRUE(first.held());
  const fs::path socket = socket_of(folder, std::nullopt);
  EXPECT_EQ(socket.parent_path(), folder);
  EXPECT_TRUE(fs::is_socket(socket));
  auto requests = first.present_requests();
  Child later([&](Child&) {
    return DataFolderClaim::claim(folder, std::nullopt, patient).another_copy_runs() ? 0 : 1;
  });
  pollfd readable{requests.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, kHangMs), 1);
  EXPECT_TRUE(requests.take());
  EXPECT_EQ(later.wait(), 0);

  // No socket path short enough: no channel, and the start goes on; a later
  // start finds the folder held and no one answering.
  const fs::path deep = root.path() / std::string(100, 'd') / "dev.torvekpanel.desktop";
  auto holder = DataFolderClaim::claim(deep, std::nullopt, quick);
  ASSERT_TRUE(holder.held());
  EXPECT_FALSE(present_socket_path(deep, *platform::folder_identity(deep), std::nullopt));
  EXPECT_LT(holder.present_requests().fd, 0);
  Child blocked([&](Child&) {
    const auto outcome = DataFolderClaim::claim(deep, std::nullopt, quick).outcome();
    return outcome == Outcome::HeldUnanswered ? 0 : 1;
  });
  EXPECT_EQ(blocked.wait(), 0);
}

TEST_F(SingleCopyTest, ASocketFileLeftByAKilledCopyIsReplacedAndNothingElseIs) {
  {
    Child killed([&](Child& self) {
      auto claim = DataFolderClaim::claim(folder, runtime, quick);
      self.tell(claim.held() && claim.present_requests().fd >= 0 ? 1 : 0);
      self.await_parent();
      return 0;
    });
    ASSERT_EQ(killed.heard(), 1);
    killed.kill(SIGKILL);
    killed.wait();
  }
  const fs::path socket = socket_of(folder, runtime);
  ASSERT_TRUE(fs::is_socket(socket));  // left behind
  {
    auto next = claim();
    ASSERT_TRUE(next.held());
    auto requests = next.present_requests();
    ASSERT_GE(requests.fd, 0);
    Child later([&](Child&) {
      return DataFolderClaim::claim(folder, runtime, patient).another_copy_runs() ? 0 : 1;
    });
    pollfd readable{requests.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, kHangMs), 1);
    EXPECT_TRUE(requests.take());
    EXPECT_EQ(later.wait(), 0);
  }
  // A file that is not a socket keeps its name: the copy runs without a channel.
  std::ofstream(socket) << "not a socket";
  auto next = claim();
  EXPECT_TRUE(next.held());
  EXPECT_LT(next.present_requests().fd, 0);
  EXPECT_TRUE(fs::is_regular_file(socket));
}

TEST_F(SingleCopyTest, ChildProcessesOfTheHolderKeepNeitherLockNorSocket) {
  Child holder([&](Child& self) {
    auto claim = DataFolderClaim::claim(folder, runtime, quick);
    if (!claim.held() || claim.present_requests().fd < 0) return 1;
    // posix_spawn returns once the child runs the new program.
    pid_t sleeper = -1;
    char program[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    if (::posix_spawn(&sleeper, program, nullptr, nullptr, argv, environ) != 0) return 2;
    self.tell(sleeper);
    return 0;
  });
  const long sleeper = holder.heard();
  ASSERT_GT(sleeper, 0);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(::kill(static_cast<pid_t>(sleeper), 0), 0) << "the holder's child still runs";
  auto next = claim();
  EXPECT_TRUE(next.held());
  EXPECT_GE(next.present_requests().fd, 0);
  ::kill(static_cast<pid_t>(sleeper), SIGKILL);
}

TEST_F(SingleCopyTest, ALaterStartReportsASilentHolderAndTakesOverFromOneThatEnds) {
  fs::create_directories(folder);
  {
    // Holds the lock without listening: the later start tries for its time,
    // then reports the folder as held.
    Child silent([&](Child& self) { return hold_lock(self, folder); });
    ASSERT_EQ(silent.heard(), 1);
    const auto started = std::chrono::steady_clock::now();
    auto held = claim();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(held.outcome(), Outcome::HeldUnanswered);
    EXPECT_FALSE(held.another_copy_runs());
    EXPECT_GE(took, quick.reach_for);
    EXPECT_LT(took, quick.reach_for + 1s);
  }
  {
    // The holder ends while the later start is still trying: it becomes the running copy.
    Child ending([&](Child& self) { return hold_lock(self, folder); });
    ASSERT_EQ(ending.heard(), 1);
    std::thread end_soon([&] {
      std::this_thread::sleep_for(150ms);
      ending.go_on();
    });
    auto taken = DataFolderClaim::claim(folder, runtime, patient);
    end_soon.join();
    EXPECT_TRUE(taken.held());
    EXPECT_GE(taken.present_requests().fd, 0);
  }
}

TEST_F(SingleCopyTest, AFolderThatCannotBeMadeGuardsNothing) {
  fs::create_directories(root.path() / "share");
  std::ofstream(root.path() / "share" / "file") << "x";
  auto unguarded = DataFolderClaim::claim(root.path() / "share" / "file" / "data", runtime, quick);
  EXPECT_EQ(unguarded.outcome(), Outcome::Unguarded);
  EXPECT_FALSE(unguarded.held());
  EXPECT_LT(unguarded.present_requests().fd, 0);
}

TEST_F(SingleCopyTest, AFolderOpenToOthersIsMadePrivateWithOneLine) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  ::testing::internal::CaptureStderr();
  {
    auto first = claim();
    EXPECT_TRUE(first.held());
  }
  auto again = claim();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mode_of(folder), 0700);
  EXPECT_EQ(said, "데이터 폴더 " + folder.string() +
                      "에 다른 사용자의 접근 권한이 있어 소유자 전용(0700)으로 바꿨습니다\n");
  EXPECT_EQ(mode_of(root.path() / "share"), 0755) << "only the program's own folder";
}

// As the nobody account (the test must run as root to become it): the lock
// of the folder itself, as earlier starts used it, stops nothing; a listener
// of another user at the channel's name is never trusted; and another user
// that reaches the channel is not answered.
TEST_F(SingleCopyTest, AnotherUserCanNeitherHoldTheFolderNorAnswerForIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run parts of the test as nobody";
  // Folders others may enter, as useradd and earlier starts left them, and a
  // runtime folder that anyone may write to (sticky, like /tmp).
  fs::create_directories(folder);
  for (const fs::path& path : {root.path(), root.path() / "share", folder})
    ::chmod(path.c_str(), 0755);
  const fs::path shared = root.path() / "shared-run";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const fs::path socket = socket_of(folder, shared);

  Child folder_lock([&](Child& self) {
    if (!become_nobody()) return 2;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 3;
    self.tell(1);
    self.await_parent();
    return 0;
  });
  ASSERT_EQ(folder_lock.heard(), 1);
  Child squatter([&](Child& self) { return become_nobody() ? answer_everyone(self, socket) : 2; });
  ASSERT_EQ(squatter.heard(), 1);

  {
    // The user's copy holds the lock without a channel: a later start meets
    // only nobody's listener, which it does not believe.
    Child silent([&](Child& self) { return hold_lock(self, folder); });
    ASSERT_EQ(silent.heard(), 1);
    EXPECT_EQ(platform::ask_to_present(socket), platform::PresentAnswer::OtherUser);
    EXPECT_EQ(DataFolderClaim::claim(folder, shared, quick).outcome(), Outcome::HeldUnanswered);
  }

  // The user's start runs, makes the folder private, and binds the channel
  // in place of nobody's socket.
  auto first = DataFolderClaim::claim(folder, shared, quick);
  ASSERT_TRUE(first.held());
  EXPECT_EQ(mode_of(folder), 0700);
  auto requests = first.present_requests();
  ASSERT_GE(requests.fd, 0);
  ::chmod(socket.c_str(), 0666);  // as reachable as a careless system could make it
  Child nosy([&](Child&) {
    if (!become_nobody()) return 2;
    return platform::ask_to_present(socket) == platform::PresentAnswer::OtherUser ? 0 : 1;
  });
  pollfd readable{requests.fd, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, kHangMs), 1);
  EXPECT_FALSE(requests.take()) << "nobody's request is not one";
  EXPECT_EQ(nosy.wait(), 0);

  Child later([&](Child&) {
    return DataFolderClaim::claim(folder, shared, patient).another_copy_runs() ? 0 : 1;
  });
  ASSERT_EQ(::poll(&readable, 1, kHangMs), 1);
  EXPECT_TRUE(requests.take());
  EXPECT_EQ(later.wait(), 0);
}

}  // namespace
}  // namespace torvek
