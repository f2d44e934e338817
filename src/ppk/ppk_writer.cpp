#include "ppk/ppk_writer.hpp"

#include <openssl/hmac.h>

#include "ppk/text.hpp"
#include "ppk/wire.hpp"
#include "util/hex.hpp"

namespace tarnvik::ppk {

namespace {

void append_lines(SecretText& out, std::string_view header, std::span<const std::uint8_t> blob) {
  std::string b64 = base64_encode(blob);
  auto lines = wrap_base64_lines(b64, 64);
  out.append(header);
  out.append(std::to_string(lines.size()));
  out += '\n';
  for (auto& line : lines) {
    out.append(line);
    out += '\n';
    OPENSSL_cleanse(line.data(), line.size());
  }
  OPENSSL_cleanse(b64.data(), b64.size());
}

// The comment is a header line: a line break in it would end that line and
// start a header of its own, and a NUL ends it for the reader; either way
// the file would not load.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

}  // namespace

SecretText write_ppk_v3(std::string_view key_type, std::string_view comment_arg,
                        std::span<const std::uint8_t> public_blob,
                        std::span<const std::uint8_t> private_blob) {
  // The MAC covers the comment as written.
  const std::string comment = one_line(comment_arg);
  Bytes mac_input = write_ssh_string(key_type);
  append(mac_input, write_ssh_string("none"));
  append(mac_input, write_ssh_string(comment));
  append(mac_input, write_ssh_string(public_blob));
  append(mac_input, write_ssh_string(private_blob));
  std::uint8_t mac[32];
  unsigned mac_len = 0;
  static const std::uint8_t kEmptyKey[1] = {0};
  HMAC(EVP_sha256(), kEmptyKey, 0, mac_input.data(), mac_input.size(), mac, &mac_len);

  SecretText out("PuTTY-User-Key-File-3: ");
  out.append(key_type);
  out.append("\nEncryption: none\nComment: ");
  out.append(comment);
  out += '\n';
  append_lines(out, "Public-Lines: ", public_blob);
  append_lines(out, "Private-Lines: ", private_blob);
  out.append("Private-MAC: ");
  out.append(util::to_hex(std::span<const std::uint8_t>(mac, mac_len)));
  out += '\n';
  return out;
}

}  // namespace tarnvik::ppk
