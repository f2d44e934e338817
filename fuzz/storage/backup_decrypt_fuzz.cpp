// Backup texts and envelopes from outside: decryption and restore never
// crash, whatever the text holds.
//
// The first byte picks the road: even, the rest is a backup text (envelope
// reader, base64, nonce checks, AES-GCM, the legacy key order, the document
// reader); odd, the rest is a decrypted document handed to the restore's list
// readers (no data folder, so nothing is written). Argon2id records get a
// fixed key instead of a derivation: 19 MiB per input would leave the
// fuzzer no time for anything else.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "json/value_parse.hpp"
#include "model/encrypted_data.hpp"
#include "storage/backup.hpp"
#include "storage/envelope.hpp"
#include "util/base64.hpp"

namespace {

using namespace tarnvik;

class NoFolderHost final : public command::AppHost {
 public:
  void emit(std::string_view, std::string) override {}
  Result<std::filesystem::path> app_data_folder() const override { return fail("no data folder"); }
};

const storage::StorageManager& manager() {
  static const auto* m = [] {
    command::AppHandle app(std::make_shared<NoFolderHost>(), std::make_shared<command::Runtime>(1));
    auto made =
        storage::StorageManager::create_with_backup_password(app, std::string("fuzz-device"), "fuzz-backup");
    if (!made) __builtin_trap();
    return new storage::StorageManager(std::move(*made));
  }();
  return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto& m = manager();

  if ((data[0] & 1) == 0) {
    auto envelope = model::encrypted_data_from_json(text);
    if (!envelope) return 0;
    if (storage::is_argon2id_record(*envelope)) {
      if (envelope->salt) (void)util::base64_decode(*envelope->salt);
      (void)storage::decrypt_with_key<nlohmann::json>(m.legacy_default_key(), *envelope,
                                                      storage::read_plaintext_value);
    } else {
      (void)storage::decrypt_backup(m, *envelope);
    }
    return 0;
  }

  auto document = json::parse_value(text);
  if (!document) return 0;
  (void)storage::restore_lists(m, *document);
  return 0;
}
