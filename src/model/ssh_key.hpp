// SSHKey: one keychain entry. Fields in declaration order.
#pragma once

#include <optional>
#include <string>

namespace tarnvik::model {

struct SSHKey {
  std::string id;
  std::string name;
  std::string key_type;  // "private", "public", "certificate" or "bundle"
  std::optional<std::string> algorithm;
  std::optional<std::string> content;
  std::optional<std::string> private_content;
  std::optional<std::string> public_content;
  std::optional<std::string> certificate_content;
  std::optional<std::string> passphrase;
  std::optional<std::string> description;
  std::optional<std::string> fingerprint;
  std::optional<std::string> private_fingerprint;
  std::optional<std::string> public_fingerprint;
  std::optional<std::string> certificate_fingerprint;
  std::string created_at;
  std::optional<std::string> updated_at;

  // Compares all sixteen members, timestamps and passphrase included, so two entries with the same
  // key text but a different updated_at are unequal. An absent optional also differs from one
  // holding an empty string: nullopt and "" do not compare equal here.
  bool operator==(const SSHKey&) const = default;
};

}  // namespace tarnvik::model
