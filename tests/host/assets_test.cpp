// The carried files as the embedder packs them and the asset server finds them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_core/assets.hpp"

namespace tarnvik::host {
// Declared by hand rather than through a header, so the signature and namespace must match the
// definition it links to.
AssetSpan test_assets();
}

namespace {

using tarnvik::host::AssetServer;

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened gives an
// empty string, not an error.
std::string read_source(const std::string& rel) {
  std::ifstream in(std::string(TARNVIK_SOURCE_DIR) + "/tests/host/fixture_site/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Assets, EveryFileComesBackByteForByte) {
  AssetServer server(tarnvik::host::test_assets());
  for (const char* rel : {"index.html", "assets/app.js", "assets/blob.bin", "sub/index.html"}) {
    const auto* asset = server.find(std::string("/") + rel);
    ASSERT_NE(asset, nullptr) << rel;
    auto bytes = server.contents(*asset);
    ASSERT_TRUE(bytes) << rel;
    EXPECT_EQ(**bytes, read_source(rel)) << rel;
    // Packing may add at most 16 bytes, so a file of 100 bytes that does not compress may take up
    // to 116.
    EXPECT_LE(asset->compressed_size, asset->size + 16) << rel;
  }
  // The mount is served below its prefix; the site is the first with an index.html.
  EXPECT_NE(server.find("/__extra/index.html"), nullptr);
  // The four files of the loop above and the one below /__extra make five.
  EXPECT_EQ(server.size(), 5u);
}

TEST(Assets, ResolvesRoutesFoldersAndMisses) {
  AssetServer server(tarnvik::host::test_assets());
  // A folder path gets its own index.html if it has one. Otherwise a path whose last part has no
  // extension falls back to the site's page, so the page's own routes survive a reload. A missing
  // file with an extension is a miss, so a script request is not answered with HTML.
  struct Case {
    const char* path;
    const char* served;  // nullptr: 404
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/settings", "/index.html"},
      {"/keychain/abc", "/index.html"},
      {"/sub/", "/sub/index.html"},
      {"/nothing/", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/x.js", nullptr},
      {"/assets/missing.css", nullptr},
      {"/../index.html", nullptr},  // WebKit normalises dots away; raw ones match nothing
  };
  for (const auto& c : cases) {
    const auto* asset = server.resolve(c.path);
    if (c.served == nullptr) {
      EXPECT_EQ(asset, nullptr) << c.path;
    } else {
      ASSERT_NE(asset, nullptr) << c.path;
      EXPECT_EQ(asset->path, c.served) << c.path;
    }
  }
}

TEST(Assets, InlineScriptHashesTravelWithThePage) {
  AssetServer server(tarnvik::host::test_assets());
  // sha256 of "var a = 1;"
  EXPECT_EQ(server.find("/index.html")->script_hashes,
            "'sha256-+dZ6udsWxNVoGfScAq7t5IIF5UJb4F6RhjbN6oe1p4w='");
  // Hashes belong to inline scripts in pages; a script file carries none.
  EXPECT_EQ(server.find("/assets/app.js")->script_hashes, "");
}

TEST(Assets, MediaTypes) {
  using tarnvik::host::media_type;
  EXPECT_EQ(media_type("/index.html"), "text/html; charset=utf-8");
  // The extension is matched without regard to case.
  EXPECT_EQ(media_type("/assets/app.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(media_type("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(media_type("/os-icons/debian.svg"), "image/svg+xml");
  EXPECT_EQ(media_type("/icon.png"), "image/png");
  EXPECT_EQ(media_type("/f.woff2"), "font/woff2");
  // The dot is in the folder's name, so v2/noext is not taken for an extension and the generic
  // type is used.
  EXPECT_EQ(media_type("/dir.v2/noext"), "application/octet-stream");
}

TEST(Assets, DecodesUriPaths) {
  using tarnvik::host::decode_uri_path;
  EXPECT_EQ(*decode_uri_path("/a%20b/%41"), "/a b/A");
  // An escape needs two hex digits: this one is cut short, and the next has letters that are not
  // hex.
  EXPECT_FALSE(decode_uri_path("/bad%2"));
  EXPECT_FALSE(decode_uri_path("/bad%zz"));
  // A decoded NUL is refused, as it would end the path early wherever it is used as a C string.
  EXPECT_FALSE(decode_uri_path("/nul%00"));
}

}  // namespace
