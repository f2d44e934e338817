#include "ppk/openssh_writer.hpp"

#include <openssl/rand.h>

#include "ppk/bcrypt_pbkdf.hpp"
#include "ppk/openssl_util.hpp"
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

namespace {

Result<Bytes> private_section(std::string_view key_type, std::span<const std::uint8_t> key_fields,
                              std::string_view comment, std::size_t block) {
  // OpenSSL's default generator keeps its state per thread.
  std::uint8_t check[4];
  if (RAND_bytes(check, sizeof check) != 1) return fail("no random bytes available");
  Bytes section;
  append(section, check);
  append(section, check);
  append(section, write_ssh_string(key_type));
  append(section, key_fields);
  append(section, write_ssh_string(comment));
  for (std::uint8_t pad = 1; section.size() % block != 0; ++pad) section.push_back(pad);
  return section;
}

}  // namespace

Result<SecretText> write_openssh_private_key(std::string_view key_type,
                                             std::span<const std::uint8_t> public_blob,
                                             std::span<const std::uint8_t> key_fields,
                                             std::string_view comment) {
  auto section = private_section(key_type, key_fields, comment, 8);
  if (!section) return section.failure();
  return openssh_pem(openssh_key_v1_blob(public_blob, *section));
}

Result<SecretText> write_encrypted_openssh_private_key(std::string_view key_type,
                                                       std::span<const std::uint8_t> public_blob,
                                                       std::span<const std::uint8_t> key_fields,
                                                       std::string_view comment,
                                                       std::string_view passphrase) {
  constexpr std::uint32_t kRounds = 16;
  constexpr std::size_t kKeyLen = 32, kIvLen = 16;
  auto section = private_section(key_type, key_fields, comment, 16);
  if (!section) return section.failure();
  std::uint8_t salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) return fail("no random bytes available");
  Bytes material(kKeyLen + kIvLen);
  if (!bcrypt_pbkdf(as_bytes(passphrase), salt, kRounds, material)) return fail("key derivation failed");

  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  Bytes sealed(section->size());
  int len = 0, tail = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, material.data(), material.data() + kKeyLen) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), sealed.data(), &len, section->data(), static_cast<int>(section->size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), sealed.data() + len, &tail) != 1 ||
      static_cast<std::size_t>(len + tail) != sealed.size())
    return fail(openssl_error_text("encryption failed"));

  Bytes options = write_ssh_string(std::span<const std::uint8_t>(salt));
  append_u32(options, kRounds);
  Bytes body = to_bytes(kOpensshMagic);
  append(body, write_ssh_string("aes256-ctr"));
  append(body, write_ssh_string("bcrypt"));
  append(body, write_ssh_string(options));
  append_u32(body, 1);
  append(body, write_ssh_string(public_blob));
  append(body, write_ssh_string(sealed));
  return openssh_pem(body);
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
