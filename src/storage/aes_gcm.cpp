/*
 * Seals and opens byte strings with AES-256-GCM and fills buffers with random bytes. create() keys
 * one OpenSSL context for each direction, and each later call only sets a new nonce, which saves
 * repeating the key setup. encrypt and decrypt are const but change those contexts, so one object
 * must not run the same operation on two threads at once. The caller supplies the nonce and must
 * never encrypt twice with the same one under one key.
 */
#include "storage/aes_gcm.hpp"

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/os_error.hpp"

namespace tarnvik::storage {

namespace {

constexpr char kAuthFailed[] = "aead authentication failed";

// Reports the oldest queued OpenSSL error and empties the rest, so that a stale entry does not
// turn up in a later message on this thread. With an empty queue the text is `what` alone.
std::string openssl_error(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

int int_len(std::size_t n) { return static_cast<int>(n); }

}  // namespace

Result<Aes256Gcm> Aes256Gcm::create(const Key32& key) {
  Ctx enc(EVP_CIPHER_CTX_new());
  Ctx dec(EVP_CIPHER_CTX_new());
  if (!enc || !dec) return fail(openssl_error("out of memory"));
  // The nonce is left null here; the per-call inits pass a null cipher and key instead, which
  // keeps these.
  if (EVP_EncryptInit_ex(enc.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1 ||
      EVP_DecryptInit_ex(dec.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return fail(openssl_error("cipher initialisation failed"));
  }
  return Aes256Gcm(std::move(enc), std::move(dec));
}

Result<std::vector<std::uint8_t>> Aes256Gcm::encrypt(std::span<const std::uint8_t, kNonceSize> nonce,
                                                     std::string_view plaintext) const {
  // OpenSSL takes lengths as int. Leaving room for the tag keeps the sealed size within INT_MAX,
  // the largest that decrypt accepts.
  if (plaintext.size() > static_cast<std::size_t>(INT_MAX) - kTagSize) {
    return fail("plaintext too large");
  }
  EVP_CIPHER_CTX* c = enc_.get();
  // The default GCM IV length is 12 bytes; the key stays from create().
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return fail(openssl_error("setting the nonce failed"));
  }
  std::vector<std::uint8_t> out(plaintext.size() + kTagSize);
  int len = 0;
  // An empty view may have a null data pointer, so the update is skipped; len stays 0 and the
  // result is just the tag.
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(c, out.data(), &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        int_len(plaintext.size())) != 1) {
    return fail(openssl_error("encryption failed"));
  }
  int fin = 0;
  if (EVP_EncryptFinal_ex(c, out.data() + len, &fin) != 1) {
    return fail(openssl_error("encryption failed"));
  }
  const auto body = static_cast<std::size_t>(len) + static_cast<std::size_t>(fin);
  // The tag exists only after the final step. For a 5-byte plaintext len is 5 and fin 0, so the
  // tag goes to offset 5 and the result has 21 bytes.
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, int_len(kTagSize), out.data() + body) != 1) {
    return fail(openssl_error("reading the tag failed"));
  }
  out.resize(body + kTagSize);
  return out;
}

Result<std::string> Aes256Gcm::decrypt(std::span<const std::uint8_t, kNonceSize> nonce,
                                       std::span<const std::uint8_t> data) const {
  // Without the lower bound the subtraction for `body` would wrap around to a huge size.
  if (data.size() < kTagSize || data.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(kAuthFailed);
  }
  EVP_CIPHER_CTX* c = dec_.get();
  const std::size_t body = data.size() - kTagSize;
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data()) != 1) {
    // The queue is emptied on failure because the returned text leaves the OpenSSL detail out, and
    // a later openssl_error would otherwise report it.
    ERR_clear_error();
    return fail(kAuthFailed);
  }
  std::string out(body, '\0');
  int len = 0;
  if (body > 0 && EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len, data.data(),
                                    int_len(body)) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());  // it may hold part of the plaintext
    return fail(kAuthFailed);
  }
  // OpenSSL takes the expected tag through a non-const pointer but only reads it.
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, data.data() + body, kTagSize);
  int fin = 0;
  // The final step compares the tag, so it must be set first. Until that succeeds `out` holds
  // unauthenticated plaintext, which is wiped and never returned.
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, int_len(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + len, &fin) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(out.data(), out.size());
    return fail(kAuthFailed);
  }
  return out;
}

Status thread_random_fill(std::span<std::uint8_t> out) {
  if (out.empty()) return ok_status();
  if (RAND_bytes(out.data(), int_len(out.size())) != 1) {
    return fail(openssl_error("random generator failed"));
  }
  return ok_status();
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from `done` until the span is full. An empty span succeeds without a call.
Status os_random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("OS random source failed: " + platform::last_os_error_text());
    }
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

}  // namespace tarnvik::storage
