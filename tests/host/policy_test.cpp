// Content policy, navigation lock and the opener's address rule.
#include <gtest/gtest.h>

#include "host_core/content_policy.hpp"
#include "host_core/url_policy.hpp"

namespace {

using namespace tarnvik::host;

TEST(ContentPolicy, SixDirectivesInOrderWithPageHashes) {
  EXPECT_EQ(content_security_policy(""),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https:; font-src 'self' data:; connect-src 'self' ipc: https:");
  // Hashes extend `script-src` and no other directive. The searched text runs from the separator
  // before it to the start of `style-src`, so a hash added in the wrong place or a missing space
  // fails the test.
  const std::string with = content_security_policy("'sha256-abc=' 'sha256-def='");
  EXPECT_NE(with.find("; script-src 'self' 'sha256-abc=' 'sha256-def='; style-src"), std::string::npos);
}

TEST(Navigation, OnlyTheAppOriginIsShown) {
  struct Case {
    const char* uri;
    Navigation expected;
  } cases[] = {
      {"app://localhost/", Navigation::App},
      {"app://localhost", Navigation::App},
      {"app://localhost/settings?x=1#y", Navigation::App},
      {"app://localhost.evil.example/", Navigation::Refused},
      {"app://localhost:8080/", Navigation::Refused},
      {"app://user@localhost/", Navigation::Refused},
      {"APP://localhost/", Navigation::Refused},
      {"https://example.com/page", Navigation::External},
      {"HTTP://example.com", Navigation::External},
      {"http://", Navigation::Refused},
      {"https:///nohost", Navigation::Refused},
      {"file:///etc/passwd", Navigation::Refused},
      {"data:text/html,<script>1</script>", Navigation::Refused},
      {"javascript:alert(1)", Navigation::Refused},
      {"about:blank", Navigation::Refused},
      {"", Navigation::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.uri), c.expected) << c.uri;
}

TEST(Opener, OnlyWebAndMailAddresses) {
  EXPECT_TRUE(check_openable_url("https://tarnvik.example/help"));
  EXPECT_TRUE(check_openable_url("http://127.0.0.1:8080/"));
  EXPECT_TRUE(check_openable_url("mailto:someone@example.com"));
  // An allowed scheme is not enough: `mailto:` has no recipient and `http:/x` lacks the second
  // slash, and both get the same message as a foreign scheme.
  for (const char* bad : {"file:///etc/passwd", "ftp://example.com/", "smb://host/share",
                          "mailto:", "javascript:alert(1)", "/etc/passwd", "http:/x", ""}) {
    auto r = check_openable_url(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("only http, https and mailto"), std::string::npos) << bad;
  }
}

}  // namespace
