/*
 * Parses the key in one walk over line views into the caller's text, copying what it keeps, so the
 * result does not depend on that text afterwards. read_putty_key takes the version and key type
 * from the first line, while read_headers builds the table and joins base64 blocks under their
 * "-Lines" names. The joined blocks are decoded last, so a missing header is reported before
 * damaged base64.
 */
#include "ppk/putty_reader.hpp"

#include <optional>
#include <vector>

#include "ppk/text.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ppk {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Decimal digits after at most one "+", saturating at `cap`; nullopt when the
// text is not of that form.
std::optional<std::size_t> read_count(std::string_view s, std::size_t cap) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::size_t n = 0;
  for (char c : s) {
    n = n * 10 + static_cast<std::size_t>(c - '0');
    // Tested after each digit, so a long run of digits cannot overflow: with cap 255, "2560" stops
    // at 256, which the caller sees as over the limit.
    if (n > cap) return cap + 1;
  }
  return n;
}

// "PuTTY-User-Key-File-3: ssh-rsa" leaves "3" once the prefix and the part from the colon on are
// gone. Above 255 the number is reported as invalid, while 4 is a readable but unsupported
// version.
Result<int> read_version(std::string_view first_line) {
  std::string_view rest = first_line;
  while (rest.starts_with(kPuttyPrefix)) rest.remove_prefix(kPuttyPrefix.size());
  std::string_view part = util::trim_unicode_whitespace(rest.substr(0, rest.find(':')));
  auto n = read_count(part, 255);
  if (!n || *n > 255) return fail("Invalid PPK version: '" + std::string(part) + "'");
  int version = static_cast<int>(*n);
  if (version != 2 && version != 3) return fail("Unsupported PPK version: " + std::to_string(version));
  return version;
}

std::string key_type_of(std::string_view first_line) {
  std::size_t colon = first_line.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view field = first_line.substr(colon + 1);
  return std::string(util::trim_unicode_whitespace(field.substr(0, field.find(':'))));
}

// A repeated header replaces the earlier one. The first line also has a colon, so it lands in the
// table like the others.
std::map<std::string, SecretText> read_headers(const std::vector<std::string_view>& lines) {
  std::map<std::string, SecretText> table;
  std::optional<std::pair<std::string, SecretText>> pending;
  auto flush = [&] {
    if (pending) table.insert_or_assign(std::move(pending->first), std::move(pending->second));
    pending.reset();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = util::trim_unicode_whitespace_end(lines[i]);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    // A line without a colon continues the pending header's value. After a base64 block nothing is
    // pending, so such a line is dropped.
    if (colon == std::string_view::npos) {
      if (pending) {
        pending->second += '\n';
        pending->second.append(line);
      }
      continue;
    }
    flush();
    std::string key(util::trim_unicode_whitespace(line.substr(0, colon)));
    std::string_view value = util::trim_unicode_whitespace(line.substr(colon + 1));
    if (key.find("-Lines") == std::string::npos) {
      pending.emplace(std::move(key), SecretText(value));
      continue;
    }
    // An unreadable count becomes 0: the header is then present with an empty value, and its
    // base64 lines are skipped as stray lines.
    std::size_t count = read_count(value, kMaxBase64Lines).value_or(0);
    if (count > kMaxBase64Lines) count = kMaxBase64Lines;
    SecretText joined;
    // Counted lines are taken without looking for a colon; a count larger than the text stops at
    // the last line.
    for (std::size_t taken = 0; taken < count && i + 1 < lines.size(); ++taken) {
      ++i;
      joined.append(util::trim_unicode_whitespace(lines[i]));
    }
    table.insert_or_assign(std::move(key), std::move(joined));
  }
  flush();
  return table;
}

}  // namespace

Result<PuttyKey> read_putty_key(std::string_view input) {
  std::string_view text = util::trim_unicode_whitespace(input);
  if (!text.starts_with(kPuttyPrefix)) return fail("Not a PuTTY PPK key file");
  if (text.size() > kMaxPuttyBytes) return fail("PPK file is too large");
  std::vector<std::string_view> lines = split_lines(text);

  PuttyKey key;
  // front() is valid here: the prefix check above proved the text is not empty.
  auto version = read_version(lines.front());
  if (!version) return version.failure();
  key.version = *version;
  key.headers = read_headers(lines);

  auto enc = key.headers.find("Encryption");
  // A file with no Encryption header passes as unencrypted.
  if (enc != key.headers.end() && enc->second != "none")
    return fail("Encrypted PPK keys are not supported. Please decrypt the key in PuTTYgen first.");
  key.key_type = key_type_of(lines.front());

  auto pub = key.headers.find("Public-Lines");
  if (pub == key.headers.end()) return fail("Missing Public-Lines in PPK");
  auto priv = key.headers.find("Private-Lines");
  if (priv == key.headers.end()) return fail("Missing Private-Lines in PPK");

  auto pub_blob = base64_decode(pub->second);
  if (!pub_blob) return fail("Failed to decode public blob: " + pub_blob.error());
  auto priv_blob = base64_decode(priv->second);
  if (!priv_blob) return fail("Failed to decode private blob: " + priv_blob.error());
  key.public_blob = std::move(*pub_blob);
  key.private_blob = std::move(*priv_blob);
  return key;
}

}  // namespace tarnvik::ppk
