// The app:// asset server's lookup: which carried file answers a request
// path, its media type, and its decompressed bytes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host_core/embedded_asset.hpp"
#include "util/result.hpp"

namespace tarnvik::host {

class AssetServer {
 public:
  explicit AssetServer(AssetSpan assets) : assets_(assets) {}

  // The file for a decoded request path: "/" and folders ending in "/" give
  // their index.html; an unknown path without an extension in its last
  // segment is a client-side route and gives "/index.html"; any other miss is
  // nullptr (404).
  const EmbeddedAsset* resolve(std::string_view path) const;

  const EmbeddedAsset* find(std::string_view path) const;

  // The decompressed bytes, decoded once and kept.
  Result<std::shared_ptr<const std::string>> contents(const EmbeddedAsset& asset) const;

  std::size_t size() const { return assets_.size(); }

 private:
  AssetSpan assets_;
  mutable std::mutex mu_;
  mutable std::map<std::string_view, std::shared_ptr<const std::string>> cache_;
};

// The Content-Type of a path by its extension ("text/html; charset=utf-8",
// "text/javascript; charset=utf-8", ...; "application/octet-stream" when
// unknown).
std::string_view media_type(std::string_view path);

// Percent-decoding of a URI path; fails on malformed escapes and NUL.
Result<std::string> decode_uri_path(std::string_view raw);

}  // namespace tarnvik::host
