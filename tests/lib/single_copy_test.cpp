// One running copy per data folder, between real processes: the lock on the
// folder, its release however the holder ends, and the request to the
// running copy on its socket. (The program itself, twice: tests/e2e.)
#include "lib/single_copy.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>

#include "support/fleet.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;
using namespace test;
namespace fs = std::filesystem;
using State = platform::FolderLock::State;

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

State lock_state(const fs::path& folder) {
  auto lock = platform::FolderLock::open(folder);
  EXPECT_TRUE(lock.ok());
  return lock ? lock->try_lock() : State::Unavailable;
}

// A child that holds the folder's lock (and nothing else) until told to end.
int hold_lock(Child& self, const fs::path& folder) {
  auto lock = platform::FolderLock::open(folder);
  if (!lock || lock->try_lock() != State::Held) return 1;
  self.tell(1);
  self.await_parent();
  return 0;
}

void send_datagram(const std::string& name, std::string_view body) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  EXPECT_EQ(
      ::sendto(fd, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&address), length),
      static_cast<ssize_t>(body.size()));
  ::close(fd);
}

class SingleCopyTest : public ::testing::Test {
 protected:
  TempFolder root;
  fs::path folder = root.path() / "share" / "dev.torvekpanel.desktop";
  SingleCopyLimits quick{300ms, 20ms};
};

TEST_F(SingleCopyTest, TheLockIsExclusiveAndReleasedHoweverTheHolderEnds) {
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, root.path() / "alias");
  const std::vector<std::pair<const char*, int>> endings = {
      {"exits", 0}, {"is killed", SIGKILL}, {"aborts, as a panic does", SIGABRT}};
  for (const auto& [how, signal] : endings) {
    SCOPED_TRACE(how);
    Child holder([&](Child& self) { return hold_lock(self, folder); });
    ASSERT_EQ(holder.heard(), 1);
    EXPECT_EQ(lock_state(folder), State::HeldElsewhere);
    // Another path to the same folder meets the same lock.
    EXPECT_EQ(lock_state(root.path() / "alias"), State::HeldElsewhere);
    EXPECT_EQ(lock_state(folder / "." / ".." / folder.filename()), State::HeldElsewhere);
    if (signal) {
      holder.kill(signal);
      EXPECT_EQ(holder.wait(), 128 + signal);
    } else {
      holder.go_on();
      EXPECT_EQ(holder.wait(), 0);
    }
    EXPECT_EQ(lock_state(folder), State::Held);
  }
  auto one = platform::FolderLock::open(folder);
  auto alias = platform::FolderLock::open(root.path() / "alias");
  ASSERT_TRUE(one && alias);
  EXPECT_EQ(one->identity(), alias->identity());
  fs::create_directories(root.path() / "other");
  EXPECT_NE(platform::FolderLock::open(root.path() / "other")->identity(), one->identity());
}

TEST_F(SingleCopyTest, ALaterStartAsksTheRunningCopyAndACopyElsewhereRuns) {
  auto first = DataFolderClaim::claim(folder, quick);
  ASSERT_TRUE(first.held());
  EXPECT_TRUE(fs::is_empty(folder));  // the folder itself is locked: nothing is created in it
  auto requests = first.present_requests();
  ASSERT_GE(requests.fd, 0);
  EXPECT_FALSE(requests.take());

  const auto started = std::chrono::steady_clock::now();
  Child later([&](Child&) {
    auto claim = DataFolderClaim::claim(folder, quick);
    return claim.another_copy_runs() && !claim.held() ? 0 : 1;
  });
  EXPECT_EQ(later.wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);  // answered, not timed out
  EXPECT_TRUE(requests.take());
  EXPECT_FALSE(requests.take());  // taken once

  Child elsewhere([&](Child& self) {
    auto claim = DataFolderClaim::claim(root.path() / "other-home" / "data", quick);
    self.tell(claim.held() && claim.present_requests().fd >= 0 ? 1 : 0);
    self.await_parent();
    return 0;
  });
  EXPECT_EQ(elsewhere.heard(), 1);
  EXPECT_FALSE(requests.take());
}

TEST_F(SingleCopyTest, OnlyTheExactRequestCounts) {
  auto first = DataFolderClaim::claim(folder, quick);
  auto requests = first.present_requests();
  const auto name = present_socket_name(platform::FolderLock::open(folder)->identity());
  for (std::string_view body : {"", "presen", "presentx", "PRESENT", "present\n"}) {
    send_datagram(name, body);
  }
  EXPECT_FALSE(requests.take());
  send_datagram(name, "present");
  EXPECT_TRUE(requests.take());
}

TEST_F(SingleCopyTest, ChildProcessesOfTheHolderKeepNeitherLockNorSocket) {
  Child holder([&](Child& self) {
    auto claim = DataFolderClaim::claim(folder, quick);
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
  auto next = DataFolderClaim::claim(folder, quick);
  EXPECT_TRUE(next.held());
  EXPECT_GE(next.present_requests().fd, 0) << "the socket name is free again";
  ::kill(static_cast<pid_t>(sleeper), SIGKILL);
}

TEST_F(SingleCopyTest, ALaterStartGivesUpOnASilentHolderAndTakesOverFromOneThatEnds) {
  fs::create_directories(folder);
  {
    // Holds the lock without listening: the later start tries for its time, then ends.
    Child silent([&](Child& self) { return hold_lock(self, folder); });
    ASSERT_EQ(silent.heard(), 1);
    const auto started = std::chrono::steady_clock::now();
    auto claim = DataFolderClaim::claim(folder, quick);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(claim.another_copy_runs());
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
    auto claim = DataFolderClaim::claim(folder, SingleCopyLimits{5s, 20ms});
    end_soon.join();
    EXPECT_TRUE(claim.held());
    EXPECT_FALSE(claim.another_copy_runs());
    EXPECT_GE(claim.present_requests().fd, 0);
  }
}

TEST_F(SingleCopyTest, AFolderThatCannotBeMadeGuardsNothing) {
  fs::create_directories(root.path() / "share");
  std::ofstream(root.path() / "share" / "file") << "x";
  auto claim = DataFolderClaim::claim(root.path() / "share" / "file" / "data", quick);
  EXPECT_FALSE(claim.held());
  EXPECT_FALSE(claim.another_copy_runs());
  EXPECT_LT(claim.present_requests().fd, 0);
}

}  // namespace
}  // namespace torvek
