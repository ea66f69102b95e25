// Shared by the tests of the server form's commands and of the backup
// download: a profile store in a temporary folder, tokens in the real
// keyring (run under scripts/session), a Downloads folder of the test's own
// (through XDG_CONFIG_HOME's user-dirs.dirs) and a recording channel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "core/app_error.hpp"
#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "profiles/profile_store.hpp"
#include "secure/token_store.hpp"
#include "shell/channel.hpp"
#include "support/temp_folder.hpp"

namespace torvek {
// How gtest shows an AppError: Message("…").
static inline void PrintTo(const AppError& error, std::ostream* out) { *out << error.debug(); }
}  // namespace torvek

namespace torvek::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// What a channel delivered, in order. After `accept` messages it reports
// them undeliverable, as a page that went away does.
class ChannelRecorder {
 public:
  explicit ChannelRecorder(std::size_t accept = SIZE_MAX) : state_(std::make_shared<State>()) {
    state_->accept = accept;
  }

  shell::Channel channel() const {
    auto state = state_;
    return shell::Channel(7, [state](std::uint64_t, std::optional<std::string> message) {
      std::lock_guard lock(state->mutex);
      if (!message) return true;
      state->attempts.push_back(*message);
      if (state->delivered.size() >= state->accept) return false;
      state->delivered.push_back(*message);
      return true;
    });
  }

  // Every message the download tried to send, delivered or not, as text.
  std::vector<std::string> attempts() const {
    std::lock_guard lock(state_->mutex);
    return state_->attempts;
  }
  std::vector<Json> events() const {
    std::vector<Json> out;
    for (const auto& text : attempts()) out.push_back(Json::parse(text));
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& event : events()) {
      out.push_back(event["message"].is_string() ? event["message"].get<std::string>() : "null");
    }
    return out;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& event : events()) out.push_back(event["phase"]);
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::size_t accept = SIZE_MAX;
    std::vector<std::string> attempts, delivered;
  };
  std::shared_ptr<State> state_;
};

// The process's XDG_CONFIG_HOME points at one folder for the whole test
// program (set before any test runs); each test then names its own
// Downloads folder in that folder's user-dirs.dirs.
class DownloadsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    config_ = std::make_unique<TempFolder>("config");
    ::setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
  }
  void TearDown() override { config_.reset(); }

  static void use_downloads(const fs::path& folder) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::ofstream(fs::path(config) / "user-dirs.dirs")
        << "# written by the test\nXDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
  }

 private:
  std::unique_ptr<TempFolder> config_;
};

// One test's world: a profile store (its file in a temporary folder), the
// tokens it stored (deleted again at the end) and a Downloads folder.
class CommandWorld {
 public:
  CommandWorld() : data_("data"), downloads_root_("downloads") {
    downloads_ = downloads_root_.path() / "Downloads";
    DownloadsEnvironment::use_downloads(downloads_);
  }
  ~CommandWorld() {
    for (const auto& id : token_ids_) (void)fixture::block_on(delete_token(id));
  }

  // A store holding `profiles`, the first one active.
  std::shared_ptr<ProfileStore> make_store(std::vector<ServerProfile> profiles) {
    ProfilesFile file;
    if (!profiles.empty()) file.active_id = profiles.front().id;
    file.profiles = std::move(profiles);
    store_ = std::make_shared<ProfileStore>(data_.path() / "profiles.json", std::move(file));
    state_ = std::make_shared<AppState>();
    state_->store = store_;
    return store_;
  }
  std::shared_ptr<AppState> state() const { return state_; }
  fs::path store_file() const { return data_.path() / "profiles.json"; }

  // A profile of `server` (the fixture server or the hostile one) with an
  // id of this process's own.
  template <class Server>
  static ServerProfile profile_of(const Server& server, TrustMode mode,
                                  std::optional<std::string> pin = std::nullopt) {
    ServerProfile profile = server.profile(mode, std::move(pin));
    profile.id = next_profile_id();
    return profile;
  }
  static std::string next_profile_id() {
    static int counter = 0;
    return "cmd-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  }

  void store_token(const std::string& id, const std::string& token) {
    auto stored = fixture::block_on(torvek::store_token(id, token));
    ASSERT_TRUE(stored.ok()) << stored.error().text()
                             << " (needs the keyring: run under scripts/session)";
    token_ids_.push_back(id);
  }

  const fs::path& downloads() const { return downloads_; }
  std::vector<std::string> downloaded_files() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(downloads_, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TempFolder data_, downloads_root_;
  fs::path downloads_;
  std::shared_ptr<ProfileStore> store_;
  std::shared_ptr<AppState> state_;
  std::vector<std::string> token_ids_;
};

// The fixture's generated bytes, `length` of them: a body whose every byte is checked.
inline std::string body_of(std::size_t length) {
  std::string body(length, '\0');
  for (std::size_t i = 0; i < length; ++i) body[i] = fixture::generated_byte(i);
  return body;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace torvek::test
