// One interface file as the executable carries it: Brotli-compressed bytes
// under the path it is served at. Tables of these are generated at build
// time by tools/embed, sorted by path.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace tarnvik::host {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/app.js"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
  // Content-policy hash sources of the page's inline scripts, blank-separated
  // (empty for anything but HTML).
  std::string_view script_hashes;
};

using AssetSpan = std::span<const EmbeddedAsset>;

// The interface files of this build (generated).
AssetSpan product_assets();

}  // namespace tarnvik::host
