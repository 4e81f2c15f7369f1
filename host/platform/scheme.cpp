// The local scheme: its registration, and each request to it, either a call
// posted to the bridge's path (handed to bridge.cpp) or a file of the embedded
// page served from the asset table.
#include <cstring>

#include "local_origin.h"
#include "platform_internal.h"

namespace kestrune {

// Answers a request with an HTTP response holding the body, its content type, the local origin as
// the allowed origin and any extra headers.
void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::vector<std::pair<const char*, const char*>>& extra) {
  // The body moves to the heap and the bytes own it: the free function deletes the string when the
  // last reference to the bytes drops, so the stream can still read it after this returns.
  auto* text = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, text);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", local_origin);
  // Extra headers are appended after the two fixed ones, so they add to them rather than replace
  // them.
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These are only this function's own references, dropped once the response is handed to the
  // request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

namespace {

void serve_asset(const Platform& p, WebKitURISchemeRequest* request) {
  const std::string path = request_path(webkit_uri_scheme_request_get_uri(request));
  // The callback only logs each fallback from a missing path to the next path tried.
  auto asset = lookup_asset(p.ctx.assets, path, [](std::string_view missing, std::string_view next) {
    g_debug("asset %.*s not found; fallback to %.*s", static_cast<int>(missing.size()), missing.data(),
            static_cast<int>(next.size()), next.data());
  });
  // With no asset left after the fallbacks, the request ends with a not-found error instead of a
  // response.
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish(request, 200, asset->content_type, std::move(asset->body));
}

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& p = *static_cast<Platform*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string path = request_path(webkit_uri_scheme_request_get_uri(request));
  // Only a POST to exactly the bridge's path goes to the bridge; a null method or a GET to that
  // path is served as an asset.
  if (method && std::strcmp(method, "POST") == 0 && path == bridge_path) {
    start_bridge_call(p, request);
    return;
  }
  serve_asset(p, request);
}

}  // namespace

void register_local_scheme(Platform& p) {
  // The platform is the handler's data with no destroy notify, so it must outlive the web context.
  webkit_web_context_register_uri_scheme(p.web, local_scheme, handle_request, &p, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(p.web);
  webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
}

}  // namespace kestrune
