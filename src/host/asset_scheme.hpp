// The app:// scheme: serves the carried interface files at app://localhost
// with their media type and the content policy as response headers.
#pragma once

#include <webkit2/webkit2.h>

#include "host_core/assets.hpp"

namespace tarnvik::host {

class AssetScheme {
 public:
  explicit AssetScheme(const AssetServer& assets) : assets_(assets) {}
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  // Registers "app" on the context as a secure, CORS-enabled scheme served
  // by this object, which must outlive the context.
  void install(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);

  const AssetServer& assets_;
};

}  // namespace tarnvik::host
