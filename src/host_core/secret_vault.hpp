// The page's protected secrets ("plugin:secret|get/set/delete" by key): the
// desktop's keyring while one answers, else one encrypted record file of the
// back end. A keyring found unreachable stays out of use for the rest of the
// session, so each call does not wait on the bus again.
//
// A secret written to the file while no keyring answered moves to the keyring
// when a later session finds one (at its first lookup). Calls are serialised:
// the file is read, changed and written whole.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/keyring.hpp"
#include "util/result.hpp"

namespace tarnvik::host {

class Keyring {
 public:
  virtual ~Keyring() = default;
  virtual platform::KeyringOutcome lookup(const std::string& key) = 0;
  virtual platform::KeyringOutcome store(const std::string& key, const std::string& value) = 0;
  virtual platform::KeyringOutcome clear(const std::string& key) = 0;
};

// The fallback file: one JSON object of texts by key; {} when there is none.
class SecretFile {
 public:
  virtual ~SecretFile() = default;
  virtual Result<nlohmann::json> load() = 0;
  virtual Status save(const nlohmann::json& secrets) = 0;
};

class SecretVault {
 public:
  SecretVault(Keyring& keyring, SecretFile& file) : keyring_(keyring), file_(file) {}

  Result<std::optional<std::string>> get(const std::string& key);
  Status set(const std::string& key, const std::string& value);
  // Removes the key from both places; a key held nowhere is success.
  Status erase(const std::string& key);

 private:
  // False when the outcome says the keyring is gone (it then stays off).
  Result<bool> usable(const platform::KeyringOutcome& outcome);
  Result<std::optional<std::string>> file_value(const std::string& key);
  Status file_erase(const std::string& key);

  Keyring& keyring_;
  SecretFile& file_;
  std::mutex mu_;
  bool keyring_gone_ = false;
};

}  // namespace tarnvik::host
