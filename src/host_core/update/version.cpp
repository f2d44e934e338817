/*
 * Parses versions by the Semantic Versioning rules and orders them, which decides whether a
 * release counts as newer. Parsing splits the text into core, pre-release and build parts, then
 * validates each one. Comparison goes through the three numbers first and the pre-release
 * identifiers after that. It leans on what parsing has refused, above all empty identifiers and
 * leading zeros, so it expects versions that came from parse_version.
 */
#include "host_core/update/version.hpp"

#include <algorithm>
#include <limits>

namespace tarnvik::host::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so callers rule that out first.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

Result<std::uint64_t> read_number(std::string_view s, std::string_view what) {
  if (s.empty()) return fail(std::string(what) + " is empty");
  if (!all_digits(s)) return fail(std::string(what) + " is not a number");
  if (s.size() > 1 && s.front() == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t n = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps. The largest value, 18446744073709551615, passes:
    // before its last digit n equals (max - 5) / 10. A final 6 lowers that bound by one and fails.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      return fail(std::string(what) + " is too large");
    n = n * 10 + d;
  }
  return n;
}

// Dot-separated identifiers of a pre-release or build part.
Result<std::vector<std::string>> read_identifiers(std::string_view s, bool numeric_rules) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches empty text, a leading or trailing dot and two dots in a row; after a trailing dot,
    // start equals the size and substr gives an empty view.
    if (id.empty()) return fail("empty identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return fail("invalid character in identifier");
    // With numeric_rules "01" is refused, while "0" and "01a" pass.
    if (numeric_rules && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return fail("numeric identifier has a leading zero");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Compares as text, so identifiers too long for 64 bits still order correctly. "9" is below "10"
// by length, and equal lengths compare digit by digit.
int compare_numeric_text(const std::string& a, const std::string& b) {
  // Without leading zeros a longer number is larger.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const std::string_view original = text;
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto bad = [&](const std::string& why) {
    return fail("\"" + std::string(original) + "\" is not a valid version: " + why);
  };
  Version v;
  v.text = std::string(text);

  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The build part has to be cut off first, as it may contain '-' itself: "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    // The flag tells "1.0.0-" from "1.0.0". Both leave pre empty, but the first must fail as an
    // empty identifier.
    has_pre = true;
  }

  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major version", "minor version", "patch version"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return bad("expected MAJOR.MINOR.PATCH");
    auto n = read_number(core.substr(0, dot), names[i]);
    if (!n) return bad(n.error());
    *parts[i] = *n;
    core = dot == std::string_view::npos ? std::string_view() : core.substr(dot + 1);
  }
  if (has_pre) {
    auto ids = read_identifiers(pre, true);
    if (!ids) return bad("pre-release: " + ids.error());
    v.pre = std::move(*ids);
  }
  // Build metadata is validated but kept only within v.text, so "1.0.0+a" and "1.0.0+b" compare as
  // equal.
  if (has_build) {
    auto ids = read_identifiers(build, false);
    if (!ids) return bad("build metadata: " + ids.error());
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] :
       {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release ranks below its release.
  if (a.pre.empty() || b.pre.empty()) {
    // Both empty means two plain releases with equal numbers. Otherwise the one without a
    // pre-release wins: 1.0.0 is above 1.0.0-rc.1.
    if (a.pre.empty() == b.pre.empty()) return 0;
    return a.pre.empty() ? 1 : -1;
  }
  const std::size_t n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    int c = 0;
    if (xn && yn) {
      c = compare_numeric_text(x, y);
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      c = x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
    }
    if (c != 0) return c;
  }
  // The shared identifiers are equal here, so the longer list ranks higher: "alpha" is below
  // "alpha.1".
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace tarnvik::host::update
