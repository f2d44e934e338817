// Versions, feed addresses and feed bodies of the self-updater.
#include <gtest/gtest.h>

#include "host_core/update/feed.hpp"
#include "host_core/update/version.hpp"

namespace {

using namespace tarnvik::host::update;

// Checks the text handling of the updater without a server or files: reading and ordering
// versions, filling endpoint addresses and reading feed bodies. Most tests walk a table whose rows
// hold an input and either the expected values or a part of the error text. parse_version() is the
// base for the rest, since ordering works on its results and a feed with a bad version is refused
// with its message. Results are dereferenced only where parsing is expected to succeed.
TEST(UpdateVersion, ReadsValidVersionsAndRefusesOthers) {
  struct Case {
    const char* text;
    bool ok;
    // 64 bits wide: 18446744073709551615 (2^64 - 1) is the largest accepted number, and one more
    // must give an error instead of wrapping to 0.
    std::uint64_t major, minor, patch;
    // Split at dots after the first hyphen and ending at the plus: "x-y.0a+build.007" gives "x-y"
    // and "0a". Leading zeros are refused only in purely numeric identifiers, so "0a" passes and
    // "01" does not; build metadata may hold "007".
    std::vector<std::string> pre;
    const char* kept;  // the text kept for display
    const char* why;  // part of the error
  } cases[] = {
      {"0.1.7", true, 0, 1, 7, {}, "0.1.7", ""},
      {"v2.10.3", true, 2, 10, 3, {}, "2.10.3", ""},
      {"1.0.0-rc.1", true, 1, 0, 0, {"rc", "1"}, "1.0.0-rc.1", ""},
      {"1.0.0-x-y.0a+build.007", true, 1, 0, 0, {"x-y", "0a"}, "1.0.0-x-y.0a+build.007", ""},
      {"18446744073709551615.0.0", true, 18446744073709551615ull, 0, 0, {}, "18446744073709551615.0.0", ""},
      {"18446744073709551616.0.0", false, 0, 0, 0, {}, "", "major version is too large"},
      {"1.2", false, 0, 0, 0, {}, "", "expected MAJOR.MINOR.PATCH"},
      {"1.2.3.4", false, 0, 0, 0, {}, "", "expected MAJOR.MINOR.PATCH"},
      {"01.2.3", false, 0, 0, 0, {}, "", "major version has a leading zero"},
      {"1.2.x", false, 0, 0, 0, {}, "", "patch version is not a number"},
      {"1..3", false, 0, 0, 0, {}, "", "minor version is empty"},
      {"1.2.3-", false, 0, 0, 0, {}, "", "pre-release: empty identifier"},
      {"1.2.3-rc..1", false, 0, 0, 0, {}, "", "pre-release: empty identifier"},
      {"1.2.3-01", false, 0, 0, 0, {}, "", "numeric identifier has a leading zero"},
      {"1.2.3-r_c", false, 0, 0, 0, {}, "", "invalid character"},
      {"1.2.3+", false, 0, 0, 0, {}, "", "build metadata: empty identifier"},
      {"", false, 0, 0, 0, {}, "", "expected MAJOR.MINOR.PATCH"},
      {"vv1.2.3", false, 0, 0, 0, {}, "", "is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_version(c.text);
    ASSERT_EQ(v.ok(), c.ok) << (v ? "" : v.error());
    if (c.ok) {
      EXPECT_EQ(v->major, c.major);
      EXPECT_EQ(v->minor, c.minor);
      EXPECT_EQ(v->patch, c.patch);
      EXPECT_EQ(v->pre, c.pre);
      EXPECT_EQ(v->text, c.kept);
    } else {
      // The message quotes the input as it was given, even when it is empty.
      EXPECT_NE(v.error().find(std::string("\"") + c.text + "\" is not a valid version: "), std::string::npos)
          << v.error();
      EXPECT_NE(v.error().find(c.why), std::string::npos) << v.error();
    }
  }
}

TEST(UpdateVersion, OrdersByPrecedence) {
  // semver.org's own example chain, plus numeric fields wider than one digit.
  const char* ascending[] = {"0.1.7-rc.1", "0.1.7",        "0.1.8",         "0.1.10",
                             "0.2.0",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",      "1.9.0",        "1.10.0",        "10.0.0"};
  const std::size_t n = std::size(ascending);
  // Compares all 16 x 16 pairs in both directions, so a comparison that is wrong only when its
  // arguments are swapped, or for a version against itself, is caught as well.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      auto a = parse_version(ascending[i]);
      auto b = parse_version(ascending[j]);
      ASSERT_TRUE(a && b);
      const int c = compare_versions(*a, *b);
      const int want = i < j ? -1 : (i == j ? 0 : 1);
      // Only the sign of the result counts, so it is reduced to -1, 0 or 1: a result of 7 becomes
      // 1 and -3 becomes -1.
      EXPECT_EQ((c > 0) - (c < 0), want) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(UpdateVersion, IgnoresBuildMetadataAndLeadingV) {
  // Each of these must tie with plain 0.1.7; otherwise a rebuilt or differently written release
  // would be offered as an update to itself.
  for (const char* same : {"0.1.7+build.5", "v0.1.7", "0.1.7+1"}) {
    EXPECT_EQ(compare_versions(*parse_version(same), *parse_version("0.1.7")), 0) << same;
  }
}

TEST(FeedText, FillsEveryPlaceholder) {
  EXPECT_EQ(
      fill_endpoint("https://u.example/update/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}",
                    "0.1.7", "linux", "x86_64"),
      "https://u.example/update/linux/x86_64/0.1.7?v=0.1.7");
  // The target's value is itself "{{arch}}" and must stay as it is: inserted values are not
  // scanned again, or the result would be "xx". A placeholder that occurs twice is filled both
  // times.
  EXPECT_EQ(fill_endpoint("https://u.example/{{target}}{{target}}", "1", "{{arch}}", "x"),
            "https://u.example/{{arch}}{{arch}}");
}

TEST(FeedText, ReadsReleasesAndNamesWhatIsWrong) {
  struct Case {
    const char* name;
    const char* body;
    bool ok;
    const char* url;  // on success
    const char* notes;  // nullptr: absent
    const char* error;  // part of the error otherwise
  } cases[] = {
      {"top-level package",
       R"({"version":"0.2.0","notes":"Fixes","pub_date":"2025-01-31T12:00:00Z","url":"https://h/p","signature":"c2ln"})",
       true, "https://h/p", "Fixes", ""},
      {"per-platform package",
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"w"},
           "linux-x86_64":{"url":"https://h/l","signature":"l"}}})",
       true, "https://h/l", nullptr, ""},
      {"null notes", R"({"version":"0.2.0","notes":null,"url":"https://h/p","signature":"s"})", true,
       "https://h/p", nullptr, ""},
      {"no package for this platform",
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"w"}}})", false,
       "", nullptr, "the feed has no package for linux-x86_64"},
      {"no version", R"({"url":"https://h/p","signature":"s"})", false, "", nullptr,
       "missing field `version`"},
      {"bad version", R"({"version":"two","url":"https://h/p","signature":"s"})", false, "", nullptr,
       "\"two\" is not a valid version"},
      {"no signature", R"({"version":"0.2.0","url":"https://h/p"})", false, "", nullptr,
       "missing field `signature`"},
      {"number as url", R"({"version":"0.2.0","url":5,"signature":"s"})", false, "", nullptr,
       "field `url`: invalid type: integer `5`"},
      {"not an object", R"(["0.2.0"])", false, "", nullptr, "invalid type: sequence"},
      {"not JSON", "<html>", false, "", nullptr, "line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform is target and arch joined by a hyphen, and it picks the entry under
    // "platforms". A feed with url and signature at the top level needs no such entry.
    auto r = parse_feed(c.body, "linux-x86_64");
    ASSERT_EQ(r.ok(), c.ok) << (r ? "" : r.error());
    if (c.ok) {
      EXPECT_EQ(r->version.text, "0.2.0");
      EXPECT_EQ(r->url, c.url);
      // A missing notes field and an explicit null both have to come out as no value, not as an
      // empty text.
      EXPECT_EQ(r->notes.has_value(), c.notes != nullptr);
      if (c.notes != nullptr) EXPECT_EQ(*r->notes, c.notes);
    } else {
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

}  // namespace
