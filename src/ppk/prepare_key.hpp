// Private-key preparation for key authentication.
//
// Two steps, each with its own failure texts so that the caller can prefix
// them differently ("Key preparation failed: " / "Failed to decode private
// key: "):
//   1. prepare_private_key: a key text or the path of a key file becomes a
//      key text the decoder accepts (PuTTY v2/v3 files are converted).
//   2. decode_private_key: that text, with an optional passphrase, becomes a
//      libssh key ready for ssh_userauth_publickey.
// Neither step prompts on a terminal, keeps state or logs key material.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "util/result.hpp"

namespace tarnvik::ppk {

// Sole owner of a libssh private key. Movable, not copyable.
class PreparedKey {
 public:
  PreparedKey() = default;
  explicit PreparedKey(ssh_key key) noexcept : key_(key) {}
  PreparedKey(PreparedKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  PreparedKey& operator=(PreparedKey&& other) noexcept {
    if (this != &other) {
      reset();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  PreparedKey(const PreparedKey&) = delete;
  PreparedKey& operator=(const PreparedKey&) = delete;
  ~PreparedKey() { reset(); }

  // Still owned by this object; valid while it lives.
  ssh_key get() const noexcept { return key_; }
  explicit operator bool() const noexcept { return key_ != nullptr; }

 private:
  void reset() noexcept {
    if (key_ != nullptr) ssh_key_free(key_);
    key_ = nullptr;
  }
  ssh_key key_ = nullptr;
};

// The `private_key` text of a connection (key text, or the path of a key
// file) as a key text for decode_private_key: trimmed, and converted when it
// is a PuTTY key (RSA to PKCS#1 PEM, ECDSA/Ed25519 to an unencrypted OpenSSH
// key). Fails with texts such as "PPK file is too large" or "Encrypted PPK
// keys are not supported. Please decrypt the key in PuTTYgen first."
// The result holds secret key material: wipe it (wipe_secret) when done.
Result<std::string> prepare_private_key(std::string_view key_text_or_path);

// A prepared key text (OpenSSH, PKCS#1/PKCS#8/SEC1 PEM) as a libssh key.
// `passphrase` is used only when the key is encrypted; pass nullopt for none.
// The error is the decoder's own text (for a wrong passphrase on an OpenSSH
// key: "cryptographic error"). Never prompts.
Result<PreparedKey> decode_private_key(std::string_view key_text, std::optional<std::string_view> passphrase);

// Overwrites and clears a text that held key material.
void wipe_secret(std::string& text) noexcept;

}  // namespace tarnvik::ppk
