/*
 * Serves embedded, Brotli-compressed files by path. A path is first resolved to a table entry,
 * with the index page standing in for page routes, and the entry is then decompressed on first use
 * and kept in a cache that threads share under `mu_`. Two free helpers complete this: one undoes
 * percent escapes in a raw path, the other picks a media type from the file extension.
 */
#include "host_core/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>

namespace tarnvik::host {

// A binary search, so `assets_` must be sorted by path. It stops at the first path not less than
// the wanted one, hence the check for equality. The result points into `assets_`.
const EmbeddedAsset* AssetServer::find(std::string_view path) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets_.end() || it->path != path) return nullptr;
  return &*it;
}

// "/docs/" gives "/docs/index.html" if there is one, else "/index.html". "/settings" has no dot
// and gives "/index.html" too, while a missing "/app.js" gives null, so a script request is not
// answered with a page.
const EmbeddedAsset* AssetServer::resolve(std::string_view path) const {
  if (path.empty() || path == "/") return find("/index.html");
  if (path.back() == '/') {
    if (const auto* index = find(std::string(path) + "index.html")) return index;
    return find("/index.html");
  }
  if (const auto* exact = find(path)) return exact;
  // Without a slash, `rfind` gives npos and adding 1 wraps to 0, which takes the whole path.
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.find('.') == std::string_view::npos) return find("/index.html");
  return nullptr;
}

// The lock is not held while decompressing. Two threads may therefore both decode the same asset;
// the first to finish fills the cache, and the other returns its own equal copy.
Result<std::shared_ptr<const std::string>> AssetServer::contents(const EmbeddedAsset& asset) const {
  {
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(asset.path); it != cache_.end()) return it->second;
  }
  std::string out(asset.size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out, so a shorter result
  // than `asset.size` is caught below.
  std::size_t decoded = asset.size;
  auto status = BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("Failed to decompress " + std::string(asset.path));
  }
  auto shared = std::make_shared<const std::string>(std::move(out));
  std::lock_guard lock(mu_);
  cache_.emplace(asset.path, shared);
  return shared;
}

std::string_view media_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"icns", "image/icns"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"xml", "application/xml"},
  }};
  // Cutting to the last segment keeps a dot in a folder name from counting. "/a/app.min.JS" yields
  // "JS", lowered to "js" for the table.
  std::string_view last = path.substr(path.rfind('/') + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(last.substr(dot + 1));
  // `std::tolower` is undefined for negative values, so each char goes in as unsigned.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

// Decodes in a single pass: "%2541" becomes "%41" and is not decoded again.
Result<std::string> decode_uri_path(std::string_view raw) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits must be there: "%4" fails as 2 >= 2, while "%41" passes as 2 < 3.
      if (i + 2 >= raw.size()) return fail("bad escape in path");
      int hi = hex(raw[i + 1]);
      int lo = hex(raw[i + 2]);
      if (hi < 0 || lo < 0) return fail("bad escape in path");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so it catches "%00" as well as a raw NUL.
    if (c == '\0') return fail("NUL in path");
    out.push_back(c);
  }
  return out;
}

}  // namespace tarnvik::host
