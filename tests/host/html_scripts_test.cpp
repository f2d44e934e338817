// Inline scripts found in pages for the content policy's hashes.
#include <gtest/gtest.h>

#include "html_scripts.hpp"

namespace {

using tarnvik::embed::inline_script_sources;
using tarnvik::embed::inline_scripts;

// The tag name matches in any case, a > inside a quoted attribute does not end the tag, and src
// after a newline still marks an external script. The last script is never closed, so its text
// runs to the end of the page.
TEST(HtmlScripts, FindsInlineScriptsOnly) {
  const std::string html =
      "<html><head><SCRIPT type=\"module\">one()</SCRIPT>"
      "<script src=\"/a.js\"></script>"
      "<script data-x='a>b' >two()</script>"
      "<!-- <script>commented()</script> -->"
      "<scripts>not a tag</scripts>"
      "<script\nsrc=/b.js></script>"
      "<script>three()";
  auto found = inline_scripts(html);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "one()");
  EXPECT_EQ(found[1], "two()");
  EXPECT_EQ(found[2], "three()");
}

// The same script twice gives one hash, and a page without scripts an empty string.
TEST(HtmlScripts, HashSourcesAreDistinct) {
  // sha256("x") in base64.
  EXPECT_EQ(inline_script_sources("<script>x</script><script>x</script>"),
            "'sha256-LXEWQrcmsEQBYnyp+6wy9chTD7GQPMTbAiWHF5IaSIE='");
  EXPECT_EQ(inline_script_sources("<p>no scripts</p>"), "");
}

}  // namespace
