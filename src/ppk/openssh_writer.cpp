#include "ppk/openssh_writer.hpp"

#include <openssl/rand.h>

#include "ppk/text.hpp"
#include "ppk/wire.hpp"

namespace tarnvik::ppk {

Bytes openssh_key_v1_blob(std::span<const std::uint8_t> public_blob,
                          std::span<const std::uint8_t> private_section) {
  Bytes body = to_bytes(kOpensshMagic);
  append(body, write_ssh_string("none"));
  append(body, write_ssh_string("none"));
  append(body, write_ssh_string(""));
  append_u32(body, 1);
  append(body, write_ssh_string(public_blob));
  append(body, write_ssh_string(private_section));
  return body;
}

Result<SecretText> write_openssh_private_key(std::string_view key_type,
                                             std::span<const std::uint8_t> public_blob,
                                             std::span<const std::uint8_t> key_fields) {
  // OpenSSL's default generator keeps its state per thread.
  std::uint8_t check[4];
  if (RAND_bytes(check, sizeof check) != 1) return fail("no random bytes available");
  Bytes section;
  append(section, check);
  append(section, check);
  append(section, write_ssh_string(key_type));
  append(section, key_fields);
  append(section, write_ssh_string(""));
  for (std::uint8_t pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);

  return openssh_pem(openssh_key_v1_blob(public_blob, section));
}

SecretText openssh_pem(std::span<const std::uint8_t> body) {
  std::string b64 = base64_encode(body);
  SecretText text(kOpensshBegin);
  text += '\n';
  for (std::size_t at = 0; at < b64.size(); at += 70) {
    text.append(std::string_view(b64).substr(at, 70));
    text += '\n';
  }
  text.append(kOpensshEnd);
  text += '\n';
  OPENSSL_cleanse(b64.data(), b64.size());
  return text;
}

}  // namespace tarnvik::ppk
