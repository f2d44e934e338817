// Keys made at test time by ssh-keygen and puttygen, and their public lines
// as ssh-keygen -y / puttygen -O public-openssh print them (comment dropped).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::testing {

class KeyTools {
 public:
  KeyTools() = default;
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Runs a tool; the exit code and output come back. stdin is empty.
  ProcessResult run(const std::string& program, std::vector<std::string> args, int timeout = 60);

  // puttygen key of `type` ("rsa", "ecdsa", "ed25519", "dsa") and `bits`
  // (0: default), as a PPK file of `version` (2 or 3). Returns its path.
  std::filesystem::path putty_key(const std::string& name, const std::string& type, int bits, int version);
  // ssh-keygen key ("rsa", "ecdsa", "ed25519", "dsa"), OpenSSH format, or PEM
  // (PKCS#1 for RSA) when `pem`; encrypted when `passphrase` is not empty.
  std::filesystem::path openssh_key(const std::string& name, const std::string& type, int bits,
                                    const std::string& passphrase = "", bool pem = false,
                                    const std::string& cipher = "");

  // "type base64" of the key in `private_file` (ssh-keygen -y).
  std::string public_of(const std::filesystem::path& private_file, const std::string& passphrase = "");
  // "type base64" of a PPK (puttygen -O public-openssh); empty on failure.
  // This does not check the MAC: see puttygen_accepts.
  std::string public_of_ppk(const std::filesystem::path& ppk_file);
  // True when puttygen loads the PPK's private part, which checks the MAC
  // (puttygen -O private-openssh). The PPK must be unencrypted.
  bool puttygen_accepts(const std::filesystem::path& ppk_file);

  std::filesystem::path write(const std::string& name, const std::string& content);

 private:
  TempDir dir_;
};

std::string read_file(const std::filesystem::path& path);
// First two fields of a public key line.
std::string type_and_blob(const std::string& line);

}  // namespace tarnvik::testing
