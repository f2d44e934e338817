/*
 * Scans HTML text for inline scripts and turns them into quoted SHA-256 sources for a content
 * policy. inline_scripts makes one forward pass, using the case-insensitive search and the tag
 * helpers to find each body, and returns views into the caller's buffer, which must outlive them.
 * inline_script_sources then hashes each view, drops repeats and joins the rest into one string.
 */
#include "html_scripts.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace tarnvik::embed {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Case-insensitive search for an ASCII needle (given in lower case).
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size(); ++j) {
      if (lower(hay[i + j]) != needle[j]) {
        match = false;
        break;
      }
    }
    if (match) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The end of an opening tag (index of its '>'), honouring quoted values.
std::size_t tag_end(std::string_view html, std::size_t from) {
  // Holds the open quote character, or 0 outside quotes, so a '>' inside a value such as
  // data-x="a>b" does not end the tag.
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether the attribute text of a tag names a src attribute.
bool has_src(std::string_view attrs) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && (is_space(attrs[i]) || attrs[i] == '/')) ++i;
    std::size_t name_start = i;
    while (i < attrs.size() && !is_space(attrs[i]) && attrs[i] != '=' && attrs[i] != '/') ++i;
    std::string name;
    for (std::size_t k = name_start; k < i; ++k) name.push_back(lower(attrs[k]));
    // Tested before looking for a value, so a bare src counts too.
    if (name == "src") return true;
    while (i < attrs.size() && is_space(attrs[i])) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && is_space(attrs[i])) ++i;
      // A quoted value is skipped whole; otherwise title="a src=b" would yield a false src name.
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        char q = attrs[i++];
        while (i < attrs.size() && attrs[i] != q) ++i;
        if (i < attrs.size()) ++i;
      } else {
        while (i < attrs.size() && !is_space(attrs[i])) ++i;
      }
    }
    if (i == name_start) ++i;  // never stall on a stray character
  }
  return false;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < html.size()) {
    std::size_t comment = html.find("<!--", pos);
    std::size_t open = find_ci(html, "<script", pos);
    if (open == std::string_view::npos) break;
    // A comment that opens before the next script tag is jumped over with whatever tags it holds,
    // and both searches restart behind it. Once a script is taken, pos moves past its body, so a
    // comment opener within script text is not seen here.
    if (comment != std::string_view::npos && comment < open) {
      std::size_t end = html.find("-->", comment + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    std::size_t after = open + 7;
    if (after < html.size() && !is_space(html[after]) && html[after] != '>' && html[after] != '/') {
      pos = after;  // e.g. <scripts>: not a script element
      continue;
    }
    std::size_t gt = tag_end(html, after);
    if (gt == std::string_view::npos) break;
    std::string_view attrs = html.substr(after, gt - after);
    std::size_t body = gt + 1;
    std::size_t close = find_ci(html, "</script", body);
    std::size_t body_end = close == std::string_view::npos ? html.size() : close;
    if (!has_src(attrs)) out.push_back(html.substr(body, body_end - body));
    // For a bare script element holding only the letter a, open is 0, gt 7, body 8 and close 9, so
    // pos becomes 17, at the '>' of the closing tag.
    pos = close == std::string_view::npos ? html.size() : close + 8;
  }
  return out;
}

std::string sha256_source(std::string_view script) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  // The 32 digest bytes encode to 44 characters, and EVP_EncodeBlock adds a NUL that its return
  // value leaves out, so 45 of the 64 bytes are written.
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string inline_script_sources(std::string_view html) {
  // A vector with a linear search keeps the sources in order of first appearance.
  std::vector<std::string> sources;
  for (std::string_view s : inline_scripts(html)) {
    std::string src = sha256_source(s);
    if (std::find(sources.begin(), sources.end(), src) == sources.end()) sources.push_back(src);
  }
  std::string out;
  for (const auto& s : sources) {
    if (!out.empty()) out.push_back(' ');
    out += s;
  }
  return out;
}

}  // namespace tarnvik::embed
