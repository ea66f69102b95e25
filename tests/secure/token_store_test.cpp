// The credential store against the real Secret Service (gnome-keyring in the
// test session: run under scripts/session).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "profiles/profile_store.hpp"
#include "secure/secure.hpp"
#include "support/command_output.hpp"

namespace torvek {
namespace {

using namespace std::chrono_literals;

// Starts the task on the global runtime and blocks the calling thread until its result is ready.
// Calling it from a thread the executor depends on would block the very work it waits for.
template <class T>
T block_on(Task<T> task) {
  // Shared ownership, because get() below can return while the coroutine is still inside
  // set_value; a promise living on this stack frame could then be destroyed under it.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  net::co_spawn(
      Runtime::global().executor(),
      [](Task<T> task, std::shared_ptr<std::promise<T>> promise) -> Task<void> {
        // Task and promise come in as parameters, which are moved into the coroutine frame.
        // Captures would live in the temporary lambda object, which is gone by the time the
        // coroutine resumes.
        promise->set_value(co_await std::move(task));
      }(std::move(task), promise),
      net::detached);
  return future.get();
}

std::string run(const std::string& command) { return test::command_output(command); }

// Folds both outcomes into one string, so a single comparison checks value or failure: a stored
// "xyz" gives "xyz", a failure gives "error: " and its text.
std::string get_text(const std::string& id) {
  auto token = block_on(get_token(id));
  return token ? std::string(token->view()) : "error: " + token.error().text();
}

// Unlike get_text, this puts no prefix before the error text; success is the word "ok".
std::string error_text(const AppResult<void>& result) {
  return result ? "ok" : result.error().text();
}

class TokenStoreTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the reason is shown once instead
  // of as a series of keyring errors.
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "needs a session bus with gnome-keyring: run under scripts/session";
  }
  // Runs after a failed assertion too, so the item does not stay in the keyring. The result is
  // dropped: the test may have deleted the item already.
  void TearDown() override { (void)block_on(delete_token(id_)); }

  // GoogleTest builds a new fixture object for each test, so each gets its own id and its items
  // cannot collide with those of another test.
  const std::string id_ = new_profile_id();
};

TEST_F(TokenStoreTest, StoresTheTrimmedTokenWhereSecretToolFindsIt) {
  // "xyz": letters that no profile id (hexadecimal digits and '-') and no
  // other text of the item's label or attributes holds.
  ASSERT_EQ(error_text(block_on(store_token(id_, "  xyz\u3000\t"))), "ok");
  // The ideographic space U+3000 is trimmed like the ASCII blanks around it.
  EXPECT_EQ(get_text(id_), "xyz");
  EXPECT_EQ(run("secret-tool lookup service torvek-desktop username " + id_), "xyz");

  // One item, labelled "{id}.torvek-desktop", with the token only in its secret.
  const std::string item =
      run("secret-tool search --all service torvek-desktop username " + id_ + " 2>&1");
  EXPECT_NE(item.find("label = " + id_ + ".torvek-desktop\n"), std::string::npos) << item;
  EXPECT_NE(item.find("attribute.username = " + id_ + "\n"), std::string::npos) << item;
  EXPECT_NE(item.find("secret = xyz\n"), std::string::npos) << item;
  // Checked line by line, because the "secret = " line rightly holds the token; a search of the
  // whole text would always find it.
  std::istringstream lines(item);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("label") || line.starts_with("attribute")) {
      EXPECT_EQ(line.find("xyz"), std::string::npos) << line;
    }
  }

  // Storing again replaces the secret of the same item.
  ASSERT_EQ(error_text(block_on(store_token(id_, "토큰 2"))), "ok");
  EXPECT_EQ(get_text(id_), "토큰 2");
  // grep prints the number of label lines, one per item. A store that added a second item instead
  // of replacing the first would give 2.
  const std::string items = run("secret-tool search --all service torvek-desktop username " + id_ +
                                " 2>&1 | grep -c '^label = '");
  EXPECT_EQ(items, "1\n");
}

// The no-break space U+00A0 counts as blank too, so nothing is left after trimming. The earlier
// token must survive the refused store.
TEST_F(TokenStoreTest, BlankTokenFailsAndTouchesNothing) {
  ASSERT_EQ(error_text(block_on(store_token(id_, "first"))), "ok");
  auto blank = block_on(store_token(id_, " \t\r\n\u00a0 "));
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error(), AppError::message("토큰이 비어 있습니다"));
  EXPECT_EQ(get_text(id_), "first");
}

// 639 emoji of two units plus "ab" make 1280 units, or 2560 bytes of UTF-16, the number in the
// error text. In UTF-8 the same token has 2558 bytes.
TEST_F(TokenStoreTest, TokenLimitIs1280Utf16Units) {
  std::string longest;
  for (int i = 0; i < 639; ++i) longest += "\U0001F600";  // two units each
  longest += "ab";
  ASSERT_EQ(error_text(block_on(store_token(id_, longest))), "ok");
  EXPECT_EQ(get_text(id_), longest);

  // One more letter makes 1281 units. Its UTF-8 form has 2559 bytes, still under 2560, so a limit
  // counted in UTF-8 bytes would wrongly let it through.
  auto too_long = block_on(store_token(id_, longest + "c"));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(
      too_long.error(),
      AppError::keyring(
          "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"));
  EXPECT_EQ(get_text(id_), longest);

  // One character past the limit of 513. Reading and deleting both report the length, not a
  // missing token.
  const std::string long_id(514, 'i');
  EXPECT_EQ(get_text(long_id),
            "error: 키체인 오류: Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_EQ(error_text(block_on(delete_token(long_id))),
            "키체인 오류: Attribute 'user' is longer than platform limit of 513 chars");
}

TEST_F(TokenStoreTest, MissingAndDeletedTokens) {
  auto missing = block_on(get_token(id_));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::missing_token());
  // Deleting is idempotent: an id that was never stored gives "ok", as does the second delete
  // below.
  EXPECT_EQ(error_text(block_on(delete_token(id_))), "ok");

  ASSERT_EQ(error_text(block_on(store_token(id_, "x"))), "ok");
  EXPECT_EQ(error_text(block_on(delete_token(id_))), "ok");
  EXPECT_EQ(error_text(block_on(delete_token(id_))), "ok");
  EXPECT_EQ(block_on(get_token(id_)).error(), AppError::missing_token());
  EXPECT_EQ(run("secret-tool lookup service torvek-desktop username " + id_), "");
}

// The label "other" differs from the one store_token writes, so the read must find the item by its
// service and username attributes.
TEST_F(TokenStoreTest, SecretsWrittenByOtherProgramsAreRead) {
  const std::string store =
      "secret-tool store --label=other service torvek-desktop username " + id_;
  run("printf 'from-elsewhere' | " + store);
  EXPECT_EQ(get_text(id_), "from-elsewhere");
  // The shell's printf turns the octal escapes into the bytes 0xFF and 0xFE, which cannot occur in
  // UTF-8. The doubled backslashes get the escapes past the C++ compiler.
  run("printf '\\377\\376x' | " + store);
  EXPECT_EQ(get_text(id_), "error: 키체인 오류: Data is not UTF-8 encoded");
}

// Starts twelve stores before waiting for the first. block_on would run them one after another, so
// the promises are handled by hand here; without the fixture, the test deletes its own items.
TEST(TokenStoreConcurrency, ParallelCallsForManyProfiles) {
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(new_profile_id());
  std::vector<std::future<AppResult<void>>> stores;
  for (const auto& id : ids) {
    auto promise = std::make_shared<std::promise<AppResult<void>>>();
    stores.push_back(promise->get_future());
    net::co_spawn(
        Runtime::global().executor(),
        [](std::string id, std::shared_ptr<std::promise<AppResult<void>>> promise) -> Task<void> {
          promise->set_value(co_await store_token(id, "token of " + id));
        }(id, promise),
        net::detached);
  }
  for (auto& stored : stores) EXPECT_EQ(error_text(stored.get()), "ok");
  for (const auto& id : ids) {
    EXPECT_EQ(get_text(id), "token of " + id);
    EXPECT_EQ(error_text(block_on(delete_token(id))), "ok");
  }
}

// ---------------------------------------------------------------------------
// Without a Secret Service. libsecret and GDBus keep one connection per
// process, so each case runs in a child process with its own environment.

constexpr const char* kChildEnv = "TORVEK_TEST_NO_KEYRING_CHILD";

// The child: prints the text of each operation's result, one per line.
[[maybe_unused]] const bool no_keyring_child = [] {
  // Runs during static initialization, before main. In the normal test process the variable is
  // unset and this returns at once; in the child it prints its lines and exits, so no test runs
  // there.
  if (!std::getenv(kChildEnv)) return false;
  auto text = [](const auto& result) { return result ? std::string("ok") : result.error().text(); };
  std::cout << text(read_token_blocking("p")) << "\n"
            << text(write_token_blocking("p", "t")) << "\n"
            << text(delete_token_blocking("p")) << "\n"
            << text(read_token_blocking(std::string(600, 'p'))) << std::endl;
  // _Exit runs no destructors or exit handlers and flushes no streams, so the std::endl above is
  // what gets the lines into the pipe.
  std::_Exit(0);
}();

// Runs the child with `bus` as its session bus address (none: no bus at
// all) and returns its output; a child that hangs is killed.
std::string run_child(const char* bus) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  // The child makes the pipe its stdout and executes this same binary again with the marker
  // variable set, which leads into the initializer above.
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv(kChildEnv, "1", 1);
    ::unsetenv("DISPLAY");
    if (bus)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::execl("/proc/self/exe", "no-keyring-child", static_cast<char*>(nullptr));
    // Reached only when exec fails; the parent then reads an empty output.
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string output;
  // One deadline for the whole output. The 100 ms polls let the loop check it even when the child
  // stays silent, and read is called only when poll has reported something.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  pollfd fd{out[0], POLLIN, 0};
  while (std::chrono::steady_clock::now() < deadline) {
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // Zero is end of file, which comes once no process holds the write end; that is why the parent
    // closes its own copy first.
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return output;
}

// A private session bus on which no service can be started.
class EmptyBus {
 public:
  // Each early return and each failed step leaves address_ empty, which the test checks before
  // using the bus.
  EmptyBus() {
    char pattern[] = "/tmp/torvek-bus-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon starts. The configuration names no service directory, so the bus has nothing to
    // start on request.
    std::ofstream(dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir_
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);  // its complaints about resource limits are of no interest
      const std::string config = "--config-file=" + dir_ + "/bus.conf";
      ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=1",
               static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(out[1]);
    // Waits up to ten seconds for the daemon to print its address. On a timeout n stays 0 and the
    // address empty.
    pollfd fd{out[0], POLLIN, 0};
    char buffer[512];
    ssize_t n = 0;
    if (::poll(&fd, 1, 10'000) > 0) n = ::read(out[0], buffer, sizeof buffer);
    ::close(out[0]);
    if (n > 0) address_.assign(buffer, static_cast<std::size_t>(n));
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  ~EmptyBus() {
    // The guard matters: kill with a pid of -1 would signal every process the user may signal. The
    // daemon is stopped and reaped before its directory is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  const std::string& address() const { return address_; }

 private:
  std::string dir_, address_;
  pid_t pid_ = -1;
};

TEST(TokenStoreWithoutKeyring, ReportsThatStorageCannotBeReached) {
  EmptyBus bus;
  ASSERT_FALSE(bus.address().empty());
  const std::string no_service =
      "키체인 오류: Couldn't access platform secure storage: The name org.freedesktop.secrets "
      "was not provided by any .service files\n";
  const std::string too_long =
      "키체인 오류: Attribute 'user' is longer than platform limit of 513 chars\n";
  // The fourth line is the same with and without a bus: the length of the id is checked before the
  // storage is reached.
  EXPECT_EQ(run_child(bus.address().c_str()), no_service + no_service + no_service + too_long);

  const std::string no_bus =
      "키체인 오류: Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 "
      "$DISPLAY\n";
  // run_child also removes DISPLAY, so D-Bus cannot launch a bus of its own and fails with this
  // text.
  EXPECT_EQ(run_child(nullptr), no_bus + no_bus + no_bus + too_long);
}

}  // namespace
}  // namespace torvek
