// The panic path as a whole process sees it: each case runs in a child
// process (a gtest death test) that installs the hook the way start-up does.
#include "lib/panic.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/runtime.hpp"
#include "platform/folders.hpp"

namespace torvek {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The hook exactly as start-up installs it, with the data folder under `home`.
void install_like_startup(const fs::path& home) {
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  auto local = platform::local_app_data_dir();
  install_panic_hook(local ? std::optional(*local / "Torvek Desktop") : std::nullopt);
}

class PanicProcess : public ::testing::Test {
 protected:
  // The child of a death test runs SetUp again: it takes the parent's folder
  // from the environment and leaves its content alone.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string variable = std::string("TORVEK_PANIC_TEST_HOME_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (const char* inherited = std::getenv(variable.c_str())) {
      home_ = inherited;
      return;
    }
    home_ = fs::temp_directory_path() /
            ("torvek-panic-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv(variable.c_str(), home_.c_str(), 1);
    owner_ = true;
  }
  void TearDown() override {
    if (owner_) fs::remove_all(home_);
  }
  bool owner_ = false;
  fs::path log() const { return home_ / ".local/share/Torvek Desktop/panic.log"; }
  fs::path home_;
};

TEST_F(PanicProcess, AFatalFailureReportsAndEachRunReplacesTheLog) {
  EXPECT_EXIT(
      {
        install_like_startup(home_);
        panic("Failed to setup app: first run");
      },
      ::testing::KilledBySignal(SIGABRT),
      "^panic: panicked at .*panic_test\\.cpp:[0-9]+:[0-9]+:\nFailed to setup app: first run\n$");
  const auto first = read_file(log());
  EXPECT_TRUE(first.starts_with("panicked at ")) << first;
  EXPECT_TRUE(first.ends_with(":\nFailed to setup app: first run")) << first;

  EXPECT_EXIT(
      {
        install_like_startup(home_);
        panic("second");
      },
      ::testing::KilledBySignal(SIGABRT), "panic: panicked at .*:\nsecond\n");
  const auto second = read_file(log());
  EXPECT_TRUE(second.starts_with("panicked at ")) << second;
  EXPECT_TRUE(second.ends_with(":\nsecond")) << second;  // no trailing line break
  EXPECT_EQ(second.find("first run"), std::string::npos);
}

TEST_F(PanicProcess, AFailureOnARuntimeWorkerEndsTheWholeProcess) {
  EXPECT_EXIT(
      {
        install_like_startup(home_);
        spawn([]() -> Task<void> {
          throw std::runtime_error("worker fault");
          co_return;
        }());
        // The main thread would go on for ever; the worker's panic ends it.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::KilledBySignal(SIGABRT), "panic: .*a task ended with an exception: worker fault");
  EXPECT_NE(read_file(log()).find("worker fault"), std::string::npos);
}

TEST_F(PanicProcess, AnExceptionEscapingAThreadIsAPanic) {
  EXPECT_EXIT(
      {
        install_like_startup(home_);
        std::thread([] { throw std::logic_error("thread fault"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "panic: .*uncaught exception: thread fault");
  EXPECT_NE(read_file(log()).find("thread fault"), std::string::npos);
}

TEST_F(PanicProcess, WithoutADataFolderOnlyStandardErrorHearsOfIt) {
  EXPECT_EXIT(
      {
        unsetenv("HOME");
        unsetenv("XDG_DATA_HOME");
        auto local = platform::local_app_data_dir();
        if (local) std::_Exit(3);  // the folder must be unresolvable here
        install_panic_hook(std::nullopt);
        ::chdir(home_.c_str());
        panic("no folder");
      },
      ::testing::KilledBySignal(SIGABRT), "panic: panicked at .*:\nno folder\n");
  EXPECT_TRUE(fs::is_empty(home_));
}

}  // namespace
}  // namespace torvek
