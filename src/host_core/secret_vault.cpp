/*
 * Keeps secrets in the keyring and falls back to a file when the keyring is unavailable. `usable`
 * sorts each keyring outcome into usable, gone or failed, and calls that find `keyring_gone_` set
 * go straight to the file. The public methods hold `mu_` for their whole run; the two file helpers
 * take no lock and rely on the caller holding it.
 */
#include "host_core/secret_vault.hpp"

namespace tarnvik::host {

// False means fall back to the file; an error means stop, since the keyring is there but failed.
Result<bool> SecretVault::usable(const platform::KeyringOutcome& outcome) {
  if (outcome.unavailable) {
    keyring_gone_ = true;
    return false;
  }
  if (!outcome.error.empty()) return fail("Keyring error: " + outcome.error);
  return true;
}

Result<std::optional<std::string>> SecretVault::file_value(const std::string& key) {
  auto secrets = file_.load();
  if (!secrets) return secrets.failure();
  auto it = secrets->find(key);
  if (it == secrets->end() || !it->is_string()) return std::optional<std::string>{};
  return std::optional<std::string>(it->get<std::string>());
}

Status SecretVault::file_erase(const std::string& key) {
  auto secrets = file_.load();
  if (!secrets) return secrets.failure();
  if (secrets->erase(key) == 0) return ok_status();
  return file_.save(*secrets);
}

Result<std::optional<std::string>> SecretVault::get(const std::string& key) {
  std::lock_guard lock(mu_);
  if (!keyring_gone_) {
    auto found = keyring_.lookup(key);
    auto use = usable(found);
    if (!use) return use.failure();
    if (*use && found.value) return found.value;
    if (*use) {
      // Left in the file by a session without a keyring: move it over.
      auto left = file_value(key);
      if (!left || !*left) return left;
      auto stored = keyring_.store(key, **left);
      auto moved = usable(stored);
      if (!moved) return moved.failure();
      if (*moved) {
        // Erased only after the keyring has the value, so a failed move cannot lose it.
        if (auto erased = file_erase(key); !erased) return erased.failure();
      }
      return left;
    }
  }
  return file_value(key);
}

Status SecretVault::set(const std::string& key, const std::string& value) {
  std::lock_guard lock(mu_);
  if (!keyring_gone_) {
    auto use = usable(keyring_.store(key, value));
    if (!use) return use.failure();
    if (*use) return ok_status();
  }
  auto secrets = file_.load();
  if (!secrets) return secrets.failure();
  (*secrets)[key] = value;
  return file_.save(*secrets);
}

Status SecretVault::erase(const std::string& key) {
  std::lock_guard lock(mu_);
  if (!keyring_gone_) {
    auto use = usable(keyring_.clear(key));
    if (!use) return use.failure();
  }
  // Runs after a keyring success too, or `get` would bring a leftover file value back.
  return file_erase(key);
}

}  // namespace tarnvik::host
