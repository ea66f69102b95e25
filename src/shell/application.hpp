// Application: the running shell (web context, the window, the bridge and its
// FIFO to the main thread). Created once by Builder::run and kept for the
// life of the process, since runtime tasks may still hold its handle.
#pragma once

#include <memory>

#include <webkit2/webkit2.h>

#include "shell/bridge_router.hpp"
#include "shell/main_thread_queue.hpp"
#include "shell/main_window.hpp"
#include "shell/shell.hpp"

namespace torvek::shell {

class Application {
 public:
  Application(Context context, CommandHandler handler);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Creates the web context and the window; an error text when either fails.
  Result<void, std::string> open_window();
  AppHandle app() const { return router_->app(); }
  // Brings the window to the front whenever `requests` ask for it; nothing
  // when they have no descriptor.
  void watch_present_requests(PresentRequests requests);

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_present_request(gint fd, GIOCondition condition, gpointer self);

  Context context_;
  bool automation_ = false;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<MainThreadQueue> queue_;
  std::shared_ptr<BridgeRouter> router_;
  PresentRequests present_;
};

}  // namespace torvek::shell
