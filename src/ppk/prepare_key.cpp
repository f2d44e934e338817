#include "ppk/prepare_key.hpp"

#include <filesystem>

#include <openssl/crypto.h>

#include "platform/file_read.hpp"
#include "ppk/openssh_key_parser.hpp"
#include "ppk/openssh_writer.hpp"
#include "ppk/ppk_import.hpp"
#include "ppk/putty_reader.hpp"
#include "ppk/text.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ppk {

namespace {

// True when `text` names an existing regular file. A text with a NUL byte
// cannot be a path (the OS would see only its first part).
bool names_file(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(text), ec) && !ec;
}

Result<SecretText> read_failure(SecretText& content, const std::string& error) {
  wipe_text(content);
  return fail("Failed to read private key file: " + error);
}

// Read straight into a wiping buffer: a stream would keep the key text in
// its own buffer, which is freed without being cleared.
Result<SecretText> read_key_file(std::string_view path) {
  auto file = platform::FileReader::open(std::string(path));
  if (!file) return fail("Failed to read private key file: " + file.error());
  SecretText content;
  if (auto read = platform::read_to_end(*file, content); !read) return read_failure(content, read.error());
  if (!util::is_valid_utf8(std::string_view(content.data(), content.size()))) {
    wipe_text(content);
    return fail("Failed to read private key file: stream did not contain valid UTF-8");
  }
  return content;
}

// libssh asks this for a passphrase it was not given: refuse instead of
// letting OpenSSL prompt on the terminal.
int no_passphrase(const char*, char*, size_t, int, int, void*) { return -1; }

}  // namespace

void wipe_secret(std::string& text) noexcept {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

Result<std::string> prepare_private_key(std::string_view key_text_or_path) {
  SecretText file_content;
  std::string_view text = key_text_or_path;
  if (names_file(key_text_or_path)) {
    auto read = read_key_file(key_text_or_path);
    if (!read) return read.failure();
    file_content = std::move(*read);
    text = std::string_view(file_content.data(), file_content.size());
  }
  std::string_view trimmed = util::trim_unicode_whitespace(text);
  std::string out;
  if (trimmed.starts_with(kPuttyPrefix)) {
    auto converted = ppk_to_openssh(trimmed);
    if (!converted) {
      wipe_text(file_content);
      return converted.failure();
    }
    out.assign(converted->data(), converted->size());
    wipe_text(*converted);
  } else {
    out.assign(trimmed);
  }
  wipe_text(file_content);
  return out;
}

namespace {

Result<PreparedKey> import_with_libssh(const SecretText& text, const SecretText* passphrase) {
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase != nullptr ? passphrase->c_str() : nullptr,
                                         no_passphrase, nullptr, &key);
  if (rc != SSH_OK || key == nullptr) {
    if (key != nullptr) ssh_key_free(key);
    return fail("unsupported key format, damaged key or wrong passphrase");
  }
  return PreparedKey(key);
}

// OpenSSH keys go through our own strict reader, which also checks that an
// Ed25519 key's halves belong together (libssh does not); libssh then gets
// the key unencrypted, so the passphrase derivation runs only once.
Result<PreparedKey> decode_openssh(std::string_view key_text, std::optional<std::string_view> passphrase) {
  auto file = decode_openssh_key_file(key_text);
  if (!file) return file.failure();
  Result<OpensshPrivateKey> key = Failure{};
  if (!file->encrypted()) {
    key = read_openssh_private_key(*file);
  } else if (!passphrase) {
    return fail("the key is encrypted and no passphrase was given");
  } else {
    key = decrypt_openssh_private_key(*file, *passphrase);
  }
  if (!key) return key.failure();
  if (key->kind == OpensshPrivateKey::Kind::Other) {
    // Kinds we do not read field by field (DSA, security keys) go to libssh
    // as they came; it decrypts them itself.
    SecretText original(key_text), pass;
    if (passphrase) pass.assign(*passphrase);
    auto out = import_with_libssh(original, passphrase ? &pass : nullptr);
    wipe_text(original);
    wipe_text(pass);
    return out;
  }
  auto text = write_openssh_private_key(key->type, key->public_blob, key->key_fields);
  if (!text) return text.failure();
  auto out = import_with_libssh(*text, nullptr);
  wipe_text(*text);
  return out;
}

}  // namespace

Result<PreparedKey> decode_private_key(std::string_view key_text,
                                       std::optional<std::string_view> passphrase) {
  if (util::trim_unicode_whitespace(key_text).starts_with(kOpensshBegin))
    return decode_openssh(key_text, passphrase);
  SecretText text(key_text);
  SecretText pass;
  if (passphrase) pass.assign(*passphrase);
  auto out = import_with_libssh(text, passphrase ? &pass : nullptr);
  wipe_text(text);
  wipe_text(pass);
  return out;
}

}  // namespace tarnvik::ppk
