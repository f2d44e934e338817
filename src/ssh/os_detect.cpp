/*
 * Turns the OS probe's output into a short OS id in two passes over one lower-cased copy of the
 * text. The first pass looks up the value of the first id= line as a whole. When that line is
 * absent, empty or not in the table, the second pass searches the entire text for known words,
 * which also covers plain uname output. The tables hold lower-case words, so the lower-casing has
 * to come first.
 */
#include "ssh/os_detect.hpp"

#include <array>
#include <optional>
#include <utility>

#include "util/utf8.hpp"

namespace tarnvik::ssh {

namespace {

// Values of an os-release "id=" line, compared whole.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kIdTable{{
    {"ubuntu", "ubuntu"},
    {"debian", "debian"},
    {"raspbian", "raspbian"},
    {"centos", "centos"},
    {"rhel", "centos"},
    {"rocky", "centos"},
    {"almalinux", "centos"},
    {"fedora", "fedora"},
    {"alpine", "alpine"},
    {"arch", "arch"},
    {"archarm", "arch"},
    {"manjaro", "arch"},
    {"opensuse", "opensuse"},
    {"opensuse-leap", "opensuse"},
    {"opensuse-tumbleweed", "opensuse"},
    {"sles", "opensuse"},
    {"suse", "opensuse"},
    {"amzn", "amazon-linux"},
    {"oracle", "oracle-linux"},
    {"ol", "oracle-linux"},
    {"freebsd", "freebsd"},
    {"openbsd", "openbsd"},
    {"netbsd", "netbsd"},
}};

struct SearchEntry {
  std::array<std::string_view, 5> words;  // empty entries unused
  std::string_view os_id;
};

// Searched anywhere in the text, in this order; the first entry with a hit
// decides (so "ubuntu" wins over "debian" in a derivative's ID_LIKE).
constexpr std::array<SearchEntry, 15> kSearchList{{
    {{"ubuntu"}, "ubuntu"},
    {{"raspbian"}, "raspbian"},
    {{"debian"}, "debian"},
    {{"centos", "rhel", "red hat", "rocky", "almalinux"}, "centos"},
    {{"fedora"}, "fedora"},
    {{"alpine"}, "alpine"},
    {{"arch", "manjaro"}, "arch"},
    {{"opensuse", "suse"}, "opensuse"},
    {{"amzn", "amazon"}, "amazon-linux"},
    {{"oracle"}, "oracle-linux"},
    {{"freebsd"}, "freebsd"},
    {{"openbsd"}, "openbsd"},
    {{"netbsd"}, "netbsd"},
    {{"darwin", "macos", "apple"}, "macos"},
    {{"linux"}, "linux"},
}};

// The value of the first line that starts with "id=" after trimming, or
// none when there is no such line.
std::optional<std::string_view> first_id_value(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = util::trim_unicode_whitespace(line);
    // The line must begin with the key itself, so version_id= and id_like= are passed over.
    if (line.substr(0, 3) == "id=") {
      std::string_view value = util::trim_unicode_whitespace(line.substr(3));
      while (!value.empty() && value.front() == '"') value.remove_prefix(1);
      while (!value.empty() && value.back() == '"') value.remove_suffix(1);
      // A view into the caller's text, valid only while that text lives. A bare id= yields an
      // empty value, not nullopt.
      return value;
    }
    // Without this break, npos + 1 would wrap to 0 and the scan would start over forever.
    if (last) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string lower_case_for_matching(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      out += 'k';
      i += 2;
    } else if (text.substr(i, 2) == "\xC4\xB0") {  // U+0130
      // Two bytes become three here, so the result can outgrow the reserved size.
      out += "i\xCC\x87";
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string detect_os_type(std::string_view probe_output) {
  const std::string text = lower_case_for_matching(probe_output);
  if (auto value = first_id_value(text); value && !value->empty()) {
    for (const auto& [id, os] : kIdTable) {
      if (id == *value) return std::string(os);
    }
  }
  // Unlisted ids end up here too: id=linuxmint with id_like="ubuntu debian" gives "ubuntu". The
  // uname answer "Linux" matches only the last entry.
  for (const auto& entry : kSearchList) {
    for (std::string_view word : entry.words) {
      // Unused slots must be skipped: find() locates an empty word at 0, so the first entry would
      // win for every text.
      if (!word.empty() && text.find(word) != std::string::npos) return std::string(entry.os_id);
    }
  }
  return {};
}

}  // namespace tarnvik::ssh
