// RSA private keys through OpenSSL: a key from its numbers (CRT values
// computed here), PKCS#1 PEM in and out, and the numbers of a key.
#pragma once

#include <span>
#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

// PKCS#1 PEM ("RSA PRIVATE KEY", LF line ends) of the key with these
// unsigned big-endian numbers, after OpenSSL's key and pairwise checks.
// Failure texts: "Invalid RSA key components: ", "RSA key failed
// validation: ", "Failed to encode RSA PEM: " + OpenSSL's text.
Result<SecretText> rsa_pkcs1_pem(std::span<const std::uint8_t> n, std::span<const std::uint8_t> e,
                                 std::span<const std::uint8_t> d, std::span<const std::uint8_t> p,
                                 std::span<const std::uint8_t> q);

// Shortest big-endian bytes of each number (zero as one zero byte).
struct RsaNumbers {
  Bytes n, e, d, p, q, qinv;
};

// Reads a PKCS#1 PEM RSA private key (never asks for a passphrase: an
// encrypted one fails) with the export road's failure texts.
Result<RsaNumbers> read_pkcs1_pem(std::string_view text);

}  // namespace tarnvik::ppk
