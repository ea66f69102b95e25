/*
 * Builds the window and its web view, and connects WebKit's signals to the handlers given by the
 * owner. Page messages pass an origin and type check on their way out, while scripts for the page
 * go in through evaluate. A policy callback decides which navigations and responses go ahead, and
 * a committed load is reported as a page reset. The signal callbacks receive the object as a raw
 * pointer, so the destructor disconnects them.
 */
#include "shell/main_window.hpp"

#include <cmath>

#include "shell/bridge_protocol.hpp"

namespace torvek::shell {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 800.5 becomes 801.
int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

// TRUE marks the request as handled, so WebKit's default handler does not run after the denial.
gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// A null view tells WebKit that no window is opened for the page's request.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void close_window(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

// Sets the object up in order of dependence: content manager, settings, view, window, and last the
// page load. The object lives on the heap from the start because the signals keep its address,
// which stays the same when the unique_ptr is returned. A failure returns early and destroys the
// half-built object, so the destructor has to cope with members that are still null.
Result<std::unique_ptr<MainWindow>, std::string> MainWindow::create(WebKitWebContext* context,
                                                                    const WindowConfig& config,
                                                                    const std::optional<Icon>& icon,
                                                                    bool controlled_by_automation,
                                                                    Handlers handlers) {
  std::unique_ptr<MainWindow> self(new MainWindow());
  self->label_ = config.label;
  self->handlers_ = std::move(handlers);

  // The bridge: injected at document start into the top frame of our own
  // origin's pages only; messages come back on one named handler.
  self->content_ = webkit_user_content_manager_new();
  // The pattern covers every path below the origin, and the list that holds it must end in a null
  // pointer.
  const std::string allow = std::string(kOrigin) + "/*";
  const gchar* const allow_list[] = {allow.c_str(), nullptr};
  const std::string source(bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(self->content_, script);
  // The content manager holds its own reference to the script.
  webkit_user_script_unref(script);
  const std::string handler_name(kMessageHandlerName);
  if (!webkit_user_content_manager_register_script_message_handler(self->content_,
                                                                   handler_name.c_str())) {
    return Failure{std::string("cannot register the bridge's message handler")};
  }
  // The signal's detail after "::" must equal the registered name, or no message arrives. Nothing
  // is loaded yet, so connecting after the registration misses none.
  g_signal_connect(self->content_, ("script-message-received::" + handler_name).c_str(),
                   G_CALLBACK(&MainWindow::on_script_message), self.get());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // The context, content manager and automation flag can be set only during construction, hence
  // the generic g_object_new in place of later setters.
  auto* view_object = static_cast<GObject*>(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   self->content_, "settings", settings, "is-controlled-by-automation",
                   controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (!view_object) return Failure{std::string("cannot create the web view")};
  self->view_ = WEBKIT_WEB_VIEW(view_object);

  g_signal_connect(self->view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy),
                   self.get());
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed),
                   self.get());
  g_signal_connect(self->view_, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(self->view_, "create", G_CALLBACK(refuse_new_view), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return Failure{std::string("cannot create the window")};
  self->window_ = GTK_WINDOW(window);
  gtk_window_set_title(self->window_, config.title.c_str());
  gtk_window_set_role(self->window_, config.label.c_str());
  gtk_window_set_default_size(self->window_, pixels(config.width), pixels(config.height));
  GdkGeometry hints{};
  int hint_mask = 0;
  // One limit alone is enough to set the hint; the missing one becomes 0. A minimum width of 640
  // by itself gives 640 x 0, which leaves the height free.
  if (config.min_width || config.min_height) {
    hints.min_width = pixels(config.min_width.value_or(0));
    hints.min_height = pixels(config.min_height.value_or(0));
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    // A missing maximum needs a huge value, since 0 would not mean "unlimited": a width of 1200
    // alone gives 1200 x 1073741823.
    hints.max_width = pixels(config.max_width.value_or(G_MAXINT / 2));
    hints.max_height = pixels(config.max_height.value_or(G_MAXINT / 2));
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) {
    gtk_window_set_geometry_hints(self->window_, nullptr, &hints,
                                  static_cast<GdkWindowHints>(hint_mask));
  }
  gtk_window_set_position(self->window_, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(self->window_, config.resizable);
  gtk_window_set_decorated(self->window_, config.decorations);
  gtk_window_set_keep_above(self->window_, config.always_on_top);
  gtk_window_set_accept_focus(self->window_, config.focus);
  if (config.maximized) gtk_window_maximize(self->window_);
  if (config.fullscreen) gtk_window_fullscreen(self->window_);
  // The pixbuf reads width * 4 bytes for each row, so a shorter buffer would be read past its end;
  // a 32 x 32 icon needs exactly 4096 bytes. An icon that does not fit is skipped and the window
  // opens without it.
  if (icon && icon->width && icon->height &&
      icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    // g_bytes_new copies the pixels, so the window's icon does not depend on the caller's buffer.
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
    gtk_window_set_icon(self->window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // The container takes over the new view's floating reference, so the window owns the view and
  // view_ is only borrowed.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  g_signal_connect(self->view_, "close", G_CALLBACK(close_window), window);

  // The load starts after the signals are connected, so the first commit is reported too. A window
  // configured as not visible still loads its page.
  webkit_web_view_load_uri(self->view_, asset_url(config.url).c_str());
  if (config.visible) {
    gtk_widget_show_all(window);
    if (config.focus) gtk_window_present(self->window_);
  }
  return self;
}

MainWindow::~MainWindow() {
  if (content_) {
    // The view holds a reference of its own to the manager, which can therefore outlive the unref
    // below; the callbacks are cut off first.
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

void MainWindow::present() { gtk_window_present(window_); }

void MainWindow::evaluate(const std::string& script) {
  if (!view_) return;
  // The length is passed explicitly. With no completion callback, the script's result and its
  // errors are dropped.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // Only a document of our own origin may use the bridge.
  const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (!uri || !is_own_origin(uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Messages that are not strings are dropped without a reply, so the page has to post its calls
  // as text.
  if (!value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The handler gets a view of text that is freed right after the call, so it must copy whatever
  // it keeps.
  if (text && self->handlers_.message) self->handlers_.message(text);
  g_free(text);
}

// TRUE means the decision was made here; FALSE leaves it to WebKit.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A navigation without a URI is refused like one to a foreign origin.
      if (uri && is_own_origin(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A response the view cannot show would become a download.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // A type the view can show is left to WebKit's default handling.
      return FALSE;
    }
    default: webkit_policy_decision_ignore(decision); return TRUE;
  }
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // Commit is the moment the new document replaces the old one. Resetting at the start of the load
  // would be too early, as the old page is still there; waiting for the finish would wipe
  // subscriptions that the new page had already made.
  if (event == WEBKIT_LOAD_COMMITTED && self->handlers_.page_reset) self->handlers_.page_reset();
}

}  // namespace torvek::shell
