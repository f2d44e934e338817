/*
 * Answers requests for the app scheme from the asset server. Installing registers a static
 * callback with this object as its user data, and the callback hands each request to serve. There
 * the URI is checked, the path decoded and resolved, and the contents fetched, in that order. A
 * request ends once, as a file, a 404 or a load error; the first two share respond and so carry
 * the same set of headers.
 */
#include "host/asset_scheme.hpp"

#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "host/gobject_ptr.hpp"
#include "host_core/content_policy.hpp"
#include "host_core/url_policy.hpp"

namespace tarnvik::host {

namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view type,
             const std::string& policy, std::shared_ptr<const std::string> body) {
  // The bytes stay owned by the shared string until the stream is done.
  auto* holder = new std::shared_ptr<const std::string>(std::move(body));
  // The heap-held shared pointer keeps the string alive without copying its bytes; the free
  // function deletes only that pointer, so other owners of the string are unaffected.
  GBytes* bytes = g_bytes_new_with_free_func(
      (*holder)->data(), (*holder)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so the bytes now live as long as it needs them.
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  const std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // WebKit drops the content type unless it is also among the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
  respond(request, 404, "Not Found", "text/plain; charset=utf-8", content_security_policy(""),
          std::make_shared<const std::string>("Not Found"));
}

}  // namespace

void AssetScheme::install(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(context, "app", on_request, this, nullptr);
}

void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<AssetScheme*>(self)->serve(request);
}

void AssetScheme::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_uri(uri)) {
    not_found(request);
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // A null path counts as the root. A path that fails to decode leaves `asset` null, so it ends in
  // the same 404 as an unknown file.
  auto path = decode_uri_path(raw_path == nullptr ? "/" : raw_path);
  const EmbeddedAsset* asset = path ? assets_.resolve(*path) : nullptr;
  if (asset == nullptr) {
    not_found(request);
    return;
  }
  auto body = assets_.contents(*asset);
  // A known asset whose contents cannot be had fails the load itself, with no status or headers.
  if (!body) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, body.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  respond(request, 200, "OK", media_type(asset->path), content_security_policy(asset->script_hashes),
          std::move(*body));
}

}  // namespace tarnvik::host
