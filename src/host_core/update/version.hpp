// Semantic versions (semver.org 2.0.0) as update feeds and the product give
// them, and their precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnvik::host::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The pre-release identifiers ("rc", "1" of "-rc.1"); empty for a release.
  std::vector<std::string> pre;
  // The version as written, without a leading "v" (build metadata kept).
  std::string text;
};

// "1.2.3", "1.2.3-rc.1", "1.2.3+build.5"; one leading "v" is allowed, as
// release tags write it. Leading zeros and empty identifiers are refused.
Result<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence
// than `b`. Build metadata plays no part.
int compare_versions(const Version& a, const Version& b);

}  // namespace tarnvik::host::update
