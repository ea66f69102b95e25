/*
 * Wires one window, its web context, the bridge router and the main-thread queue into a running
 * shell. The constructor joins router and queue: scripts the router posts go into the queue with
 * the page generation they belong to, and the queue calls back to run a script in the window or to
 * read the current generation. open_window then builds the web context and the window, whose page
 * messages and resets go to the router. GLib callbacks receive this object as a bare pointer, so
 * it must outlive its signals and sources.
 */
#include "shell/application.hpp"

#include <glib-unix.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "shell/asset_scheme.hpp"

namespace torvek::shell {

namespace {

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

std::string data_folder(const char* base, const std::string& identifier) {
  return std::string(base) + "/" + identifier + "/webview";
}

// "major.minor.micro" as three numbers; reading stops at the first part that
// is not a number, and the parts not read stay 0.
std::array<unsigned, 3> version_parts(std::string_view version) {
  // A failed parse leaves its part at 0. "2.5.1-beta" gives 2, 5, 1, while "1.x.3" gives 1, 0, 0
  // because reading ends at the "x".
  std::array<unsigned, 3> parts{};
  for (unsigned& part : parts) {
    const auto [end, error] =
        std::from_chars(version.data(), version.data() + version.size(), part);
    if (error != std::errc()) break;
    version.remove_prefix(static_cast<std::size_t>(end - version.data()));
    if (version.empty() || version.front() != '.') break;
    version.remove_prefix(1);
  }
  return parts;
}

}  // namespace

Application::Application(Context context, CommandHandler handler)
    : context_(std::move(context)),
      // The driver of automated tests starts the program with an inspector
      // server; only then may automation control the view.
      automation_(std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) {
  // The queue is built first because the router's post function needs its pointer. Its two
  // callbacks test window_ and router_ since neither exists yet here; until the router does, the
  // generation reads as 0.
  queue_ = std::make_unique<MainThreadQueue>(
      [this](const std::string& script) {
        if (window_) window_->evaluate(script);
      },
      [this] { return router_ ? router_->generation() : 0; });
  // The post function holds a bare pointer to the queue, and responders copy that function, so the
  // queue must outlive any responder still in use.
  router_ = BridgeRouter::create(std::move(handler), context_.permissions,
                                 [queue = queue_.get()](std::uint64_t generation, std::string s) {
                                   queue->push(generation, std::move(s));
                                 });
}

Result<void, std::string> Application::open_window() {
  const auto& identifier = context_.identity.identifier;
  const std::string data_dir = data_folder(g_get_user_data_dir(), identifier);
  const std::string cache_dir = data_folder(g_get_user_cache_dir(), identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!web_context_) return Failure{std::string("cannot create the web context")};

  // The scheme, download and automation hooks go on the context before the window is created from
  // it, so they are in place for its first load.
  register_asset_scheme(web_context_, std::make_shared<AssetProvider>(context_.assets));
  // Each download is cancelled as soon as it starts.
  g_signal_connect(web_context_, "download-started", G_CALLBACK(cancel_download), nullptr);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started",
                     G_CALLBACK(&Application::on_automation_started), this);
  }

  MainWindow::Handlers handlers;
  // The window list must hold at least one entry. Only the first is opened, and its label is
  // copied into the message handler.
  const auto label = context_.windows.front().label;
  // Both handlers share ownership of the router, so it stays alive for as long as the window can
  // call them.
  handlers.message = [router = router_, label](std::string_view text) {
    router->handle_message(label, text);
  };
  handlers.page_reset = [router = router_] { router->page_reset(); };
  auto window = MainWindow::create(web_context_, context_.windows.front(),
                                   context_.default_window_icon, automation_, std::move(handlers));
  if (!window) return Failure{std::move(window).error()};
  window_ = std::move(window).value();
  g_signal_connect(window_->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  return {};
}

void Application::watch_present_requests(PresentRequests requests) {
  if (requests.fd < 0 || !requests.take) return;
  // Stored before the descriptor is watched, because the callback reads present_.
  present_ = std::move(requests);
  g_unix_fd_add(present_.fd, G_IO_IN, &Application::on_present_request, this);
}

gboolean Application::on_present_request(gint, GIOCondition condition, gpointer self_ptr) {
  auto* self = static_cast<Application*>(self_ptr);
  // Removing the source on hang-up or error matters: the condition would persist and wake the main
  // loop again and again.
  if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) return G_SOURCE_REMOVE;
  // take() runs before the window test, so it is called even when there is no window to present.
  if (self->present_.take() && self->window_) self->window_->present();
  return G_SOURCE_CONTINUE;
}

void Application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer self_ptr) {
  auto* self = static_cast<Application*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.identity.product_name.c_str());
  const auto [major, minor, micro] = version_parts(self->context_.identity.version);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Application::on_create_automation_view),
                   self);
}

WebKitWebView* Application::on_create_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<Application*>(self_ptr);
  // The automation session gets the view of the existing window, not a new one, and null while no
  // window is open.
  return self->window_ ? self->window_->web_view() : nullptr;
}

}  // namespace torvek::shell
