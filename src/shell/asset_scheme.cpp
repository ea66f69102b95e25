/*
 * Answers a web context's requests on the shell's scheme from an AssetProvider. Registration hands
 * the context a heap-held shared pointer to the provider, which on_request receives as its data.
 * Each request is checked for origin, its path is unescaped and looked up, and it is finished
 * exactly once, with either a response or a not-found error.
 */
#include "shell/asset_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/bridge_protocol.hpp"

namespace torvek::shell {

namespace {

// Every failure ends here, so an asset that does not decompress is also reported as not found,
// with the provider's text as the message.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  using Holder = std::shared_ptr<const AssetProvider>;
  const AssetProvider* provider = static_cast<Holder*>(data)->get();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_own_origin(uri)) {
    finish_not_found(request,
                     std::string("not an address of the embedded pages: ") + (uri ? uri : ""));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Assets are looked up by plain names, so "/a%20b.png" must become "/a b.png". A malformed
  // escape yields null, which turns into an empty path and so resolves to the page shell.
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  const std::string path = decoded ? decoded : "";
  g_free(decoded);

  auto response = provider->get(path);
  if (!response) {
    finish_not_found(request, response.error());
    return;
  }

  // The body moves to the heap and the GBytes points into it without a copy. The free function
  // deletes the string once the last reference to the bytes is gone.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, 200, "OK");
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
  if (response->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                response->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // Drops only the local references; the request, the reply and the stream hold their own, so the
  // body lasts until it has been read.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context,
                           std::shared_ptr<const AssetProvider> provider) {
  const std::string scheme(kScheme);
  // The provider lives as long as the registration.
  using Holder = std::shared_ptr<const AssetProvider>;
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new Holder(std::move(provider)),
                                         [](gpointer p) { delete static_cast<Holder*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps the pages' own loads from counting as mixed content; CORS-enabled lets
  // cross-origin requests to the scheme follow the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace torvek::shell
