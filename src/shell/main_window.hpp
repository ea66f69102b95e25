// MainWindow: the GTK window with its WebKit web view. It injects the bridge
// into pages of the shell's origin, passes their messages on, and refuses
// navigation to other origins, new windows, downloads by response and the
// page's permission requests. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace torvek::shell {

class MainWindow {
 public:
  struct Handlers {
    std::function<void(std::string_view text)> message;  // posted by a page of our origin
    std::function<void()> page_reset;                    // a new document was committed
  };

  // Creates the window (shown when the configuration says so) and starts
  // loading its start page.
  static Result<std::unique_ptr<MainWindow>, std::string> create(WebKitWebContext* context,
                                                                 const WindowConfig& config,
                                                                 const std::optional<Icon>& icon,
                                                                 bool controlled_by_automation,
                                                                 Handlers handlers);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const noexcept { return label_; }
  WebKitWebView* web_view() const noexcept { return view_; }
  GtkWindow* window() const noexcept { return window_; }

  // Shows the window (restored when minimised), raises it and gives it focus.
  void present();

  // Runs a delivery script in the page's main world.
  void evaluate(const std::string& script);

 private:
  MainWindow() = default;
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  std::string label_;
  Handlers handlers_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

}  // namespace torvek::shell
