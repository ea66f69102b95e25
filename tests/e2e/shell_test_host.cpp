// A small program on the shell for the real-window tests: its own test
// pages and a handler of a few test commands, started the way the program
// starts (panic hook, context thread, the shell's loop).
//
// Commands: "echo" (answers its arguments), "fail" (rejects with a text),
// "stream" {onProgress, count} (count channel messages from a worker thread,
// then the reply, then the end marker), "emit" {event, payload} (emits from a
// worker thread), "tricky" (answers and emits a text full of script syntax),
// "state" (the text the set-up hook registered).
// With TORVEK_TEST_SETUP_FAILS set, the set-up hook fails; with
// TORVEK_TEST_CLOSE_AFTER_MS set, the window is closed the way the user's
// close button does it after that many milliseconds, while a worker thread
// is still busy.
#include <gtk/gtk.h>

#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "lib/startup.hpp"
#include "shell/shell.hpp"

namespace torvek::test_pages {
shell::EmbeddedAssets embedded_assets();
}

namespace {

using nlohmann::json;
using namespace torvek;

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src 'self'; worker-src 'self' blob:; "
    "frame-src 'self'; object-src 'none'; form-action 'self'; base-uri 'self'";

const std::string kTricky =
    "</script><script>window.pwned=1</script>\"'); window.pwned=2; ('\\ \xE2\x80\xA8|\xE2\x80\xA9 "
    "${window.pwned=3} `x` 한글";

struct TestState {
  std::string text;
};

bool handle(shell::Invoke& invoke) {
  const auto args = json::parse(invoke.arguments, nullptr, false);
  if (invoke.command == "echo") {
    invoke.responder.resolve(nlohmann::ordered_json::parse(invoke.arguments));
  } else if (invoke.command == "fail") {
    invoke.responder.reject("실패했습니다: 시험");
  } else if (invoke.command == "stream") {
    auto channel = invoke.app.channel(args.value("onProgress", ""));
    if (!channel) {
      invoke.responder.reject("no channel");
      return true;
    }
    const int count = args.value("count", 10);
    std::thread([channel = std::move(*channel), responder = invoke.responder, count]() mutable {
      for (int i = 0; i < count; ++i) channel.send(json{{"n", i}}.dump());
      responder.resolve(json{{"sent", count}});
    }).detach();
  } else if (invoke.command == "emit") {
    std::thread([app = invoke.app, event = args.value("event", ""),
                 payload = args.value("payload", json()).dump(), responder = invoke.responder] {
      auto sent = app.emit(event, payload);
      if (sent)
        responder.resolve(nullptr);
      else
        responder.reject(sent.error());
    }).detach();
  } else if (invoke.command == "tricky") {
    (void)invoke.app.emit("tricky", json_quoted(kTricky));
    invoke.responder.resolve(kTricky);
  } else if (invoke.command == "state") {
    auto state = invoke.app.state<TestState>();
    invoke.responder.resolve(state ? state->text : "none");
  } else {
    return false;
  }
  return true;
}

Result<void, std::string> setup(shell::AppHandle app) {
  if (std::getenv("TORVEK_TEST_SETUP_FAILS")) return Failure{std::string("저장소 오류: 시험")};
  app.manage(std::make_shared<TestState>(TestState{"set up"}));
  if (const char* close_after = std::getenv("TORVEK_TEST_CLOSE_AFTER_MS")) {
    std::thread([] {
      for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }).detach();
    g_timeout_add(
        static_cast<guint>(std::atoi(close_after)),
        [](gpointer) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
          g_list_free(windows);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  return {};
}

shell::Context build() {
  shell::Context context;
  context.identity = {"Shell Test Host",           "1.2.3",
                      "dev.torvekpanel.shelltest", "shell-test-host",
                      "the shell's test program",  "Torvek"};
  shell::WindowConfig window;
  window.title = "Shell Test";
  window.width = 1024;
  window.height = 700;
  window.min_width = 640;
  window.min_height = 480;
  context.windows.push_back(window);
  context.assets = shell::AssetProvider(test_pages::embedded_assets(), std::string(kPolicy),
                                        {std::string(shell::bridge_script_hash())});
  // The inline script of this page was "changed after its hash was computed".
  context.assets.set_page_hashes("/tampered.html",
                                 {"sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="});
  context.permissions = shell::PermissionAuthority({shell::PermissionGrant{
      *shell::WindowPattern::compile("main"), shell::default_permissions()}});
  return context;
}

}  // namespace

int main() { run_application(handle, setup, build); }
