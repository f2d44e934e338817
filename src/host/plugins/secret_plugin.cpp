// Protected storage for the page's secrets: the desktop keyring, else the
// back end's encrypted "secrets.enc" (see host_core/secret_vault.hpp). Keyring
// calls block on the session bus and the file costs a key derivation, so every
// call runs on the runtime's waiting pool, never on the GTK thread.
#include <boost/asio/post.hpp>

#include "command/state_registry.hpp"
#include "host/plugins/plugins.hpp"
#include "host_core/secret_vault.hpp"
#include "platform/keyring.hpp"
#include "storage/record_files.hpp"
#include "storage/storage_manager.hpp"

namespace tarnvik::host {

namespace {

class DesktopKeyring final : public Keyring {
 public:
  platform::KeyringOutcome lookup(const std::string& key) override { return platform::keyring_lookup(key); }
  platform::KeyringOutcome store(const std::string& key, const std::string& value) override {
    return platform::keyring_store(key, value);
  }
  platform::KeyringOutcome clear(const std::string& key) override { return platform::keyring_clear(key); }
};

class RecordSecretFile final : public SecretFile {
 public:
  explicit RecordSecretFile(command::AppHandle app) : app_(std::move(app)) {}
  Result<nlohmann::json> load() override {
    auto manager = this->manager();
    if (!manager) return manager.failure();
    return storage::load_secrets(*manager);
  }
  Status save(const nlohmann::json& secrets) override {
    auto manager = this->manager();
    if (!manager) return manager.failure();
    return storage::save_secrets(*manager, secrets);
  }

 private:
  // Looked up per call: the storage manager is registered by the setup step, after the plugins.
  Result<storage::StorageManager> manager() const {
    auto state = app_.try_state<command::Guarded<storage::StorageManager>>();
    if (!state) return fail("Storage manager not available");
    return state->copy();
  }
  command::AppHandle app_;
};

struct Vault {
  explicit Vault(command::AppHandle app) : file(std::move(app)), vault(keyring, file) {}
  DesktopKeyring keyring;
  RecordSecretFile file;
  SecretVault vault;
};

Result<nlohmann::json> run(SecretVault& vault, const std::string& op, const PluginArgs& args) {
  auto key = args.text("key");
  if (!key) return key.failure();
  if (op == "get") {
    auto value = vault.get(*key);
    if (!value) return value.failure();
    return *value ? nlohmann::json(**value) : nlohmann::json(nullptr);
  }
  if (op == "delete") {
    if (auto erased = vault.erase(*key); !erased) return erased.failure();
    return nlohmann::json(nullptr);
  }
  auto value = args.text("value");
  if (!value) return value.failure();
  if (auto stored = vault.set(*key, *value); !stored) return stored.failure();
  return nlohmann::json(nullptr);
}

class SecretPlugin final : public Plugin {
 public:
  explicit SecretPlugin(Shell& shell) : shell_(shell), vault_(std::make_shared<Vault>(shell.app())) {}
  std::string_view name() const override { return "secret"; }

  bool handle(PluginCall& call) override {
    if (call.operation != "get" && call.operation != "set" && call.operation != "delete") return false;
    boost::asio::post(shell_.app().waiting_executor(),
                      [vault = vault_, op = call.operation, args = std::move(call.args),
                       responder = std::move(call.responder)]() mutable {
                        answer(responder, run(vault->vault, op, args));
                      });
    return true;
  }

 private:
  Shell& shell_;
  std::shared_ptr<Vault> vault_;
};

}  // namespace

std::unique_ptr<Plugin> make_secret_plugin(Shell& shell) { return std::make_unique<SecretPlugin>(shell); }

}  // namespace tarnvik::host
