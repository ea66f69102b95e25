// A bare WebKitGTK host for comparison: one window and web view loading the
// same embedded page from the same kind of custom scheme (Brotli-decompressed
// per request), with a minimal injected stub in place of the bridge. It
// reports the page's first call and answers nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "first_call.hpp"
#include "shell/asset_provider.hpp"

namespace torvek::interface_assets {
torvek::shell::EmbeddedAssets embedded_assets();
}

namespace {

// The table is built on the first call and lives until the process ends, so the pointers that
// serve takes into it stay valid between requests.
const torvek::shell::EmbeddedAssets& table() {
  static const auto assets = torvek::interface_assets::embedded_assets();
  return assets;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const torvek::shell::EmbeddedAsset* found = nullptr;
  for (const auto& asset : table().assets) {
    // The search runs on after a match, so if two entries shared a path the later one would be
    // served. A path with no entry falls back to the index page below.
    if (asset.path == path) found = &asset;
  }
  if (!found) {
    for (const auto& asset : table().assets) {
      if (asset.path == "/index.html") found = &asset;
    }
  }
  auto body = torvek::shell::brotli_decompress(found->brotli);
  // The string is put on the heap because GBytes only borrows its buffer. The free function gets
  // the string object itself, not its data, and deletes it with the last reference. A failed
  // decompression is served as an empty body.
  auto* text = new std::string(body ? std::move(body).value() : std::string());
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   torvek::shell::content_type_for(found->path).c_str());
  // The stream holds its own reference to the bytes and the request one to the stream, so these
  // two calls give up only the local references.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The promise from invoke never settles, so page code that awaits a reply stops there.
// channelRef(7) gives "__TORVEK_CHANNEL__:7".
constexpr const char* kStub =
    "window.__TORVEK__ = { invoke(cmd) { window.webkit.messageHandlers.bench.postMessage(cmd);"
    " return new Promise(() => {}); }, registerCallback() { return 1; },"
    " unregisterCallback() {}, channelRef(id) { return '__TORVEK_CHANNEL__:' + id; } };";

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "torvek", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "torvek");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injection at document start puts window.__TORVEK__ in place before the page's own scripts run
  // and make their first call.
  WebKitUserScript* stub =
      webkit_user_script_new(kStub, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, stub);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     report_first_call();
                   }),
                   nullptr);

  // Both properties can be set only at construction. Without this context the view would not know
  // the torvek scheme, and without this manager it would have neither the stub nor the bench
  // handler.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "torvek://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
