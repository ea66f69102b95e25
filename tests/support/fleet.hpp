// Shared by the pool, poller, set-up and command tests: a profile store in a
// real temporary folder, a connection pool whose events are recorded,
// profiles of fixture servers with their tokens in the real keyring (run
// under scripts/session), a clock that the test moves by hand, and commands
// sent through the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "core/oneshot.hpp"
#include "fixture/block_on.hpp"
#include "fixture/fixture_server.hpp"
#include "fixture/hostile_server.hpp"
#include "lib/dispatcher.hpp"
#include "lib/shell_event_sink.hpp"
#include "pool/pool.hpp"
#include "profiles/profiles.hpp"
#include "secure/secure.hpp"
#include "support/temp_folder.hpp"

namespace torvek::test {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using fixture::block_on;
using namespace std::chrono_literals;

inline constexpr const char* kToken = "desktop-token-of-the-test";

inline bool has_keyring() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until `condition` holds, checking every few milliseconds.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 10s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The "fleet-status" events of a pool, in the order emitted.
class EventLog {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  EventLog() : state_(std::make_shared<State>()) {}

  // An application whose emit records here (no window, no channels).
  shell::AppHandle app() const {
    auto state = state_;
    return shell::AppHandle(
        [state](std::string_view name, const std::string& payload) -> Result<void, std::string> {
          {
            std::lock_guard lock(state->mutex);
            state->events.push_back({std::string(name), Json::parse(payload)});
            state->texts.push_back(payload);
          }
          state->changed.notify_all();
          return {};
        },
        [](std::string_view) -> std::optional<shell::Channel> { return std::nullopt; });
  }

  std::vector<Event> all() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }
  // The raw payload texts, as the page receives them.
  std::vector<std::string> texts() const {
    std::lock_guard lock(state_->mutex);
    return state_->texts;
  }
  std::vector<Json> of(const std::string& id) const {
    std::vector<Json> out;
    for (const auto& event : all())
      if (event.payload.value("profileId", "") == id) out.push_back(event.payload);
    return out;
  }
  // "Reconnecting", "Connected", ... of one profile, in order.
  std::vector<std::string> states_of(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& status : of(id)) out.push_back(status["state"].get<std::string>());
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->events.size();
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
    state_->texts.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
    std::vector<std::string> texts;
  };
  std::shared_ptr<State> state_;
};

// A monotonic clock that moves only when the test says so, and a poller's
// wait that ends only when the test releases it.
class ManualClock {
 public:
  ManualClock() : state_(std::make_shared<State>()) {}
  ~ManualClock() { end(); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  PoolClock pool_clock() const {
    PoolClock clock;
    auto state = state_;
    clock.monotonic = [state] {
      return state->base + std::chrono::nanoseconds(state->offset.load());
    };
    clock.sleep = [state](std::chrono::milliseconds asked) -> Task<bool> {
      return State::sleep(state, asked);
    };
    return clock;
  }

  PoolClock::Monotonic now() const {
    return state_->base + std::chrono::nanoseconds(state_->offset.load());
  }
  void advance(std::chrono::nanoseconds by) { state_->offset += by.count(); }

  // Waits until a poller waits; the time it asked to wait.
  std::optional<std::chrono::milliseconds> wait_for_sleeper(
      std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [&] { return !state_->sleepers.empty(); }))
      return std::nullopt;
    return state_->sleepers.front().asked;
  }
  // Ends the wait of the longest waiting poller: it goes on, or ends.
  void release(bool go_on = true) {
    std::optional<OneShot<bool>::Sender> sender;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->sleepers.empty()) return;
      sender = std::move(state_->sleepers.front().sender);
      state_->sleepers.pop_front();
    }
    sender->send(go_on);
  }
  // Releases the next wait as soon as it begins, then waits for the wait after
  // it: one whole cycle. False when a wait did not come in time.
  bool run_cycle(std::chrono::milliseconds timeout = 30s) {
    if (!wait_for_sleeper(timeout)) return false;
    release(true);
    return wait_for_sleeper(timeout).has_value();
  }
  std::size_t sleeps() const {
    std::lock_guard lock(state_->mutex);
    return state_->sleeps;
  }
  // Every present and later wait answers false.
  void end() {
    {
      std::lock_guard lock(state_->mutex);
      state_->ended = true;
    }
    while (true) {
      std::optional<OneShot<bool>::Sender> sender;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->sleepers.empty()) break;
        sender = std::move(state_->sleepers.front().sender);
        state_->sleepers.pop_front();
      }
      sender->send(false);
    }
  }

 private:
  struct Sleeper {
    std::chrono::milliseconds asked;
    OneShot<bool>::Sender sender;
  };
  struct State {
    PoolClock::Monotonic base = Clock::now();
    std::atomic<std::int64_t> offset{0};
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Sleeper> sleepers;
    std::size_t sleeps = 0;
    bool ended = false;

    static Task<bool> sleep(std::shared_ptr<State> state, std::chrono::milliseconds asked) {
      auto [sender, receiver] = OneShot<bool>::make();
      {
        std::lock_guard lock(state->mutex);
        if (state->ended) co_return false;
        ++state->sleeps;
        state->sleepers.push_back({asked, std::move(sender)});
      }
      state->changed.notify_all();
      auto got = co_await receiver.receive();
      co_return got.value.value_or(false);
    }
  };
  std::shared_ptr<State> state_;
};

// Short limits, so that failing cases cost little time.
inline PoolLimits quick_limits() {
  PoolLimits limits;
  limits.connect.connect_timeout = 1s;
  limits.connect.tls_timeout = 1s;
  limits.connect.first_ping_secs = 1;
  limits.connect.request = {1, 2};
  limits.poll_request_secs = 1;
  return limits;
}

// Limits that no step of a call that succeeds comes near, on a busy machine
// under a sanitizer too: for tests whose servers answer when the test says.
inline PoolLimits patient_limits() {
  PoolLimits limits = quick_limits();
  limits.connect.connect_timeout = 30s;
  limits.connect.tls_timeout = 30s;
  limits.connect.first_ping_secs = 30;
  limits.connect.request = {1, 30};
  return limits;
}

// Fixture options with only what a test sets.
inline fixture::ServerOptions with_token(std::string token) {
  fixture::ServerOptions options;
  options.token = std::move(token);
  return options;
}
inline fixture::ServerOptions with_facts(fixture::ServerFacts facts) {
  fixture::ServerOptions options;
  options.facts = std::move(facts);
  return options;
}

inline ProfileForm form_of(const fixture::FixtureServer& server, std::string label = "서버",
                           TrustMode mode = TrustMode::AcceptInvalid) {
  ProfileForm form;
  form.label = std::move(label);
  form.host = server.address();
  form.port = server.port();
  form.use_tls = server.tls();
  form.trust_mode = mode;
  return form;
}

// A form of a hostile server: its profile's settings under `label`.
inline ProfileForm form_of(const fixture::HostileServer& server, std::string label) {
  ProfileForm form = server.profile();
  form.label = std::move(label);
  return form;
}

// A command's answer as the page receives it.
struct Answer {
  bool resolved = false;
  Json value;
};

// A store in a temporary folder, a pool whose events are recorded, and the
// application on which AppState is registered for the commands.
class Fleet {
 public:
  explicit Fleet(PoolLimits limits = quick_limits(), PoolClock clock = {},
                 ProfileStoreOptions store_options = {})
      : app_(events.app()) {
    store = std::make_shared<ProfileStore>(folder.path() / "profiles.json", ProfilesFile{},
                                           std::move(store_options));
    pool = std::make_shared<ConnectionPool>(shell_event_sink(app_), store, std::move(limits),
                                            std::move(clock));
    auto state = std::make_shared<AppState>();
    state->store = store;
    state->pool = pool;
    app_.manage(std::move(state));
  }
  ~Fleet() {
    for (const auto& id : token_ids_) (void)block_on(delete_token(id));
  }
  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // A profile of `form` with `token` in the keyring (none: no token).
  std::string add(ProfileForm form, std::optional<std::string> token = std::string(kToken)) {
    auto created = block_on(store->insert(std::move(form)));
    if (!created.ok()) {
      ADD_FAILURE() << "insert: " << created.error().debug();
      return {};
    }
    if (token) store_token_of(created->id, *token);
    return created->id;
  }
  std::string add(const fixture::FixtureServer& server, std::string label = "서버") {
    return add(form_of(server, std::move(label)));
  }
  void store_token_of(const std::string& id, const std::string& token) {
    token_ids_.push_back(id);
    auto stored = block_on(store_token(id, token));
    if (!stored.ok()) ADD_FAILURE() << "store_token: " << stored.error().debug();
  }
  // Deleted again when the fleet goes.
  void forget_token_later(const std::string& id) { token_ids_.push_back(id); }

  std::shared_ptr<AppState> state() const { return app_.state<AppState>(); }
  const shell::AppHandle& app() const { return app_; }
  std::filesystem::path profile_file() const { return folder.path() / "profiles.json"; }

  // Sends one command through the dispatcher, as the shell does.
  Answer command(std::string name, const Json& args,
                 std::chrono::seconds limit = std::chrono::seconds(60)) const {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Invoke invoke{std::move(name), "main", args.dump(),
                         shell::Responder([promise](bool resolved, nlohmann::ordered_json value) {
                           promise->set_value({resolved, Json(std::move(value))});
                         }),
                         app_};
    if (!dispatch_command(invoke)) {
      ADD_FAILURE() << "not routed: " << invoke.command;
      return {};
    }
    if (future.wait_for(limit) != std::future_status::ready) {
      std::fprintf(stderr, "the command did not answer within %lld s\n",
                   static_cast<long long>(limit.count()));
      std::abort();
    }
    return future.get();
  }

  TempFolder folder;
  EventLog events;
  std::shared_ptr<ProfileStore> store;
  std::shared_ptr<ConnectionPool> pool;

 private:
  shell::AppHandle app_;
  std::vector<std::string> token_ids_;
};

}  // namespace torvek::test
