/*
 * Loads variables from a ".env" file into the process environment.
 * load_dotenv_from_working_folder() runs the steps in order: find the nearest file, read it under
 * checks, parse it, apply it. A file that is not found or not readable leaves the environment as
 * it was. Parsing stops at the first bad line, yet the assignments before it are still applied.
 * Values become visible through getenv(), so loading has to come before the code that reads them,
 * and before other threads use the environment, since setenv() is not thread-safe.
 */
#include "config/dotenv.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/file_read.hpp"
#include "util/utf8.hpp"

namespace tarnvik::config {
namespace fs = std::filesystem;

namespace {

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// The syntax's own blanks, not white space at large: spaces and tabs, and at
// the end the CR of a CRLF line end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value part of one line, or none when it does not parse.
std::optional<std::string> parse_value(std::string_view raw) {
  std::string_view v = trim(raw);
  // "KEY=" is a valid line that gives an empty value, not a parse failure.
  if (v.empty()) return std::string();
  if (v.front() == '\'') {
    // Single quotes know no escapes, so the next quote closes the value and a backslash stays as
    // written.
    const auto close = v.find('\'', 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = trim(v.substr(close + 1));
    // After the closing quote only blanks or a comment may follow: 'a' # note gives a, while 'a'b
    // fails.
    if (!rest.empty() && rest.front() != '#') return std::nullopt;
    return std::string(v.substr(1, close - 1));
  }
  if (v.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
      const char c = v[i];
      if (c == '"') {
        std::string_view rest = trim(v.substr(i + 1));
        if (!rest.empty() && rest.front() != '#') return std::nullopt;
        return out;
      }
      if (c == '\\') {
        // Stepping onto the escaped character here keeps \" from being taken as the closing quote;
        // a backslash at the very end fails.
        if (++i >= v.size()) return std::nullopt;
        switch (v[i]) {
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '"':
            out.push_back('"');
            break;
          case '\'':
            out.push_back('\'');
            break;
          case '$':
            out.push_back('$');
            break;
          default:
            return std::nullopt;
        }
        continue;
      }
      out.push_back(c);
    }
    return std::nullopt;  // no closing quote
  }
  // Unquoted: up to a comment introduced by white space and '#'.
  for (std::size_t i = 0; i < v.size(); ++i) {
    // a#b stays whole and "a #b" gives a. The i > 0 test also keeps v[i - 1] in range.
    if (v[i] == '#' && i > 0 && (v[i - 1] == ' ' || v[i - 1] == '\t')) {
      v = trim(v.substr(0, i));
      break;
    }
    if (v[i] == '"' || v[i] == '\'' || v[i] == '\\') return std::nullopt;
  }
  return std::string(v);
}

}  // namespace

std::optional<std::string> read_dotenv(const fs::path& path) {
  platform::ReadChecks checks;
  checks.non_blocking = true;  // start-up never waits on a FIFO put in place after find_dotenv() looked
  checks.regular_only = true;
  checks.private_only = true;
  checks.max_size = 1 << 20;
  auto file = platform::FileReader::open(path, checks);
  if (!file) return std::nullopt;
  std::string text;
  if (!platform::read_to_end(*file, text)) return std::nullopt;
  return text;
}

std::optional<fs::path> find_dotenv(const fs::path& start) {
  fs::path dir = start;
  for (;;) {
    const fs::path candidate = dir / ".env";
    switch (platform::path_kind(candidate)) {
      case platform::PathKind::Regular:
        return candidate;
      case platform::PathKind::Other:  // a folder named ".env" is passed over
      case platform::PathKind::Missing:
        break;
      case platform::PathKind::Unknown:
        // When the kind cannot be told, the search ends instead of falling through to a file
        // further up.
        return std::nullopt;
    }
    // The parent of the root is the root itself, so without this test the loop would not end.
    if (!dir.has_relative_path()) return std::nullopt;  // reached the root
    dir = dir.parent_path();
  }
}

DotenvParse parse_dotenv(std::string_view text) {
  DotenvParse out;
  // A UTF-8 byte order mark would otherwise fail the key test on the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

    // Checked line by line, so a bad byte further down does not cost the assignments already
    // collected.
    if (!util::is_valid_utf8(line)) {
      out.complete = false;
      return out;
    }
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    // The blank after the word is required, so "export=1" still assigns a variable called export.
    if (line.substr(0, 7) == "export " || line.substr(0, 7) == "export\t") line = trim(line.substr(7));

    std::size_t k = 0;
    if (line.empty() || !is_key_start(line[0])) {
      out.complete = false;
      return out;
    }
    while (k < line.size() && is_key_char(line[k])) ++k;
    std::string_view key = line.substr(0, k);
    std::string_view rest = trim(line.substr(k));
    // Blanks around the sign are accepted: "A = b" gives key A and value b.
    if (rest.empty() || rest.front() != '=') {
      out.complete = false;
      return out;
    }
    auto value = parse_value(rest.substr(1));
    if (!value) {
      out.complete = false;
      return out;
    }
    out.assignments.emplace_back(std::string(key), std::move(*value));
  }
  return out;
}

void apply_dotenv(const DotenvParse& parsed) {
  for (const auto& [key, value] : parsed.assignments) {
    const char* current = std::getenv(key.c_str());
    // A variable already set, even to an empty value, wins over the file. The same test makes the
    // first of two lines for one key count: A=1 followed by A=2 leaves 1.
    if (current != nullptr && util::is_valid_utf8(current)) continue;
    ::setenv(key.c_str(), value.c_str(), 1);
  }
}

void load_dotenv_from_working_folder() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return;
  auto path = find_dotenv(cwd);
  if (!path) return;
  auto text = read_dotenv(*path);
  if (!text) return;
  apply_dotenv(parse_dotenv(*text));
}

}  // namespace tarnvik::config
