// The desktop's keyring (the Secret Service, through libsecret): texts stored
// for this application under a key. Blocking calls over the session bus; call
// them off the GTK main thread.
//
// A keyring that cannot be reached (no session bus, no Secret Service on it)
// is told apart from one that answered with an error: the caller keeps the
// secret elsewhere in the first case and reports the second.
#pragma once

#include <optional>
#include <string>

namespace tarnvik::platform {

struct KeyringOutcome {
  bool unavailable = false;  // no Secret Service answered
  std::string error;  // set when the keyring answered with a failure
  std::optional<std::string> value;  // lookups only: the stored text, if any
  bool ok() const { return !unavailable && error.empty(); }
};

// The attributes every item carries: "application" is this one, "key" the caller's key.
inline constexpr const char* kKeyringApplication = "com.qorv.tarnvik";

KeyringOutcome keyring_lookup(const std::string& key);
KeyringOutcome keyring_store(const std::string& key, const std::string& value);
// Removing a key that holds nothing is success.
KeyringOutcome keyring_clear(const std::string& key);

}  // namespace tarnvik::platform
