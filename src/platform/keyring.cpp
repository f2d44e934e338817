#include "platform/keyring.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

namespace tarnvik::platform {

namespace {

const SecretSchema* schema() {
  // Attribute names are fixed by the items already stored: never rename them.
  static const SecretSchema kSchema = {"com.qorv.tarnvik.Secret",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, {}}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Only the Secret Service's own errors are its answers; anything else (no bus
// address, a bus that cannot be started or reached, no service on it) means
// nobody is there to keep the secret.
KeyringOutcome outcome_of(GError* raw) {
  ErrorPtr error(raw);
  KeyringOutcome out;
  if (!error) return out;
  if (error->domain == SECRET_ERROR) {
    out.error = error->message != nullptr ? error->message : "keyring error";
  } else {
    out.unavailable = true;
  }
  return out;
}

}  // namespace

KeyringOutcome keyring_lookup(const std::string& key) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "application", kKeyringApplication,
                                             "key", key.c_str(), nullptr);
  KeyringOutcome out = outcome_of(error);
  if (found != nullptr) {
    out.value = std::string(found);
    secret_password_free(found);  // wipes the text before freeing it
  }
  return out;
}

KeyringOutcome keyring_store(const std::string& key, const std::string& value) {
  GError* error = nullptr;
  const std::string label = std::string("Tarnvik: ") + key;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                             &error, "application", kKeyringApplication, "key", key.c_str(), nullptr);
  return outcome_of(error);
}

KeyringOutcome keyring_clear(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "application", kKeyringApplication, "key",
                             key.c_str(), nullptr);
  return outcome_of(error);
}

}  // namespace tarnvik::platform
