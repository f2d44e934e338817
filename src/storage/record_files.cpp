/*
 * Saves and loads the encrypted record files of the app data folder. A save locks the file's path,
 * encrypts, and replaces the file atomically. A load reads without that lock, parses the envelope
 * and decrypts it; a list or token file found to be a legacy record then goes back through the
 * same save path, along with the text that was read, so that a newer save is kept. The list
 * functions only pair a record type with its DataFile constant. The path locks are the state
 * shared between calls, so every copy of the manager in this process meets at the same lock.
 */
#include "storage/record_files.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "command/data_dir.hpp"
#include "command/save_tracker.hpp"
#include "platform/atomic_file.hpp"
#include "storage/record_lists.hpp"
#include "util/utf8.hpp"

namespace tarnvik::storage {

namespace fs = std::filesystem;

namespace {

// A file's name in the data folder and the texts put ahead of an error's cause. Each prefix in use
// ends in a colon and a space because with_prefix adds no separator. remove_prefix is filled only
// for the tokens, the one file that is ever deleted here.
struct DataFile {
  std::string_view name;
  std::string_view write_prefix;
  std::string_view read_prefix;
  std::string_view parse_prefix;
  std::string_view remove_prefix;
};

constexpr DataFile kConnections{"connections.enc", "Failed to write connections file: ",
                                "Failed to read connections file: ", "Failed to parse encrypted data: ", ""};
constexpr DataFile kKeychain{"keychain.enc", "Failed to write keychain file: ",
                             "Failed to read keychain file: ", "Failed to parse encrypted data: ", ""};
constexpr DataFile kPortForwards{
    "port-forwards.enc", "Failed to write port forwards file: ", "Failed to read port forwards file: ",
    "Failed to parse encrypted data: ", ""};
constexpr DataFile kAiModels{"ai-models.enc", "Failed to write AI models file: ",
                             "Failed to read AI models file: ", "Failed to parse encrypted data: ", ""};
constexpr DataFile kSecrets{"secrets.enc", "Failed to write secrets file: ", "Failed to read secrets file: ",
                            "Failed to parse encrypted secrets: ", ""};
constexpr DataFile kTokens{"tokens.enc", "Failed to write tokens file: ", "Failed to read tokens file: ",
                           "Failed to parse encrypted tokens: ", "Failed to remove tokens file: "};

std::string with_prefix(std::string_view prefix, std::string_view cause) {
  std::string out(prefix);
  out += cause;
  return out;
}

// One lock per file path, held only around the write (and the check that
// goes with a conditional write), never during key derivation.
std::mutex& lock_for(const fs::path& path) {
  // Never destroyed: a task may still be writing while the process exits.
  static auto* table_mu = new std::mutex;
  static auto* locks = new std::map<std::string, std::mutex>;
  // Guards the lookup and insertion only. The caller locks the returned mutex after this one is
  // released, so a long save of one file does not hold up the lookup for another.
  std::lock_guard guard(*table_mu);
  // The first use of a path creates its mutex, and entries are never erased, so the reference
  // stays valid. The key is the path's text: two spellings of one file would get two locks, which
  // is why callers take the path from file_path.
  return (*locks)[path.string()];  // std::map never moves its nodes
}

Result<fs::path> file_path(const StorageManager& manager, const DataFile& file) {
  auto dir = command::app_data_dir(manager.app());
  if (!dir) return dir.failure();
  return *dir / file.name;
}

// The file's whole text, or nullopt when there is no file. Only ENOENT and
// ENOTDIR mean "no file"; any other failure is reported.
Result<std::optional<std::string>> read_text(const fs::path& path, const DataFile& file) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // The type is tested before ec because a missing file may set ec as well; in the other order a
  // first start without files would be reported as a read error.
  if (st.type() == fs::file_type::not_found) return std::optional<std::string>{};
  if (ec) return fail(with_prefix(file.read_prefix, ec.message()));
  bool not_found = false;
  auto content = platform::read_file(path, &not_found);
  if (!content) {
    if (not_found) return std::optional<std::string>{};  // removed since the status query
    return fail(with_prefix(file.read_prefix, content.error()));
  }
  if (!util::is_valid_utf8(*content)) {
    return fail(with_prefix(file.read_prefix, "stream did not contain valid UTF-8"));
  }
  return std::optional<std::string>(std::move(*content));
}

// Encrypts and writes the file's whole new content, all under the file's
// lock: saves of one file take effect in the order they began, so one that
// encrypts quickly (or a clear) is never undone by an older one that was
// still deriving its key. With `unless_changed_from` the save is dropped
// when the file no longer holds that text: a newer save replaced it, and
// that save wins.
template <class Encrypt>
Status save_file(const fs::path& path, const DataFile& file, Encrypt encrypt,
                 const std::string* unless_changed_from = nullptr) {
  // Taken before encrypt() runs, so a second save of the same file waits through the first one's
  // key derivation, while saves of other files go on.
  std::lock_guard guard(lock_for(path));
  // The comparison happens under the lock, so no other save in this process can come between it
  // and the write. A failed read counts as changed: if clear_tokens removed the file after the
  // load read it, the re-save must not bring it back. A dropped save still returns success, so the
  // load goes on to return what it decrypted.
  if (unless_changed_from != nullptr) {
    auto now = platform::read_file(path);
    if (!now || *now != *unless_changed_from) return ok_status();
  }
  auto envelope = encrypt();
  if (!envelope) return envelope.failure();
  const std::string text = model::encrypted_data_to_json_pretty(*envelope);
  // Mode 0600 lets only the file's owner read and write it.
  if (auto written = platform::write_file_atomic(path, text, 0600); !written) {
    return fail(with_prefix(file.write_prefix, written.error()));
  }
  return ok_status();
}

template <class T>
Status save_list(const StorageManager& manager, const DataFile& file, const std::vector<T>& list,
                 const std::string* unless_changed_from = nullptr) {
  // Kept in a named local so that it lives until the return: it spans the wait for the lock, the
  // key derivation and the write. A temporary would end with this statement.
  const auto under_way = command::hold_save(manager.app());
  auto path = file_path(manager, file);
  if (!path) return path.failure();
  return save_file(
      *path, file, [&] { return encrypt_list(manager, list); }, unless_changed_from);
}

// A missing file ends the load before any key is derived. Path, read, parse, decryption and
// re-save errors all come back as failures, so an empty list means either no file or a file that
// holds an empty list.
template <class T>
Result<std::vector<T>> load_list(const StorageManager& manager, const DataFile& file) {
  auto path = file_path(manager, file);
  if (!path) return path.failure();
  auto text = read_text(*path, file);
  if (!text) return text.failure();
  if (!*text) return std::vector<T>{};
  auto envelope = model::encrypted_data_from_json(**text);
  if (!envelope) return fail(with_prefix(file.parse_prefix, envelope.error()));
  auto decrypted = decrypt_data<T>(manager, *envelope);
  if (!decrypted) return decrypted.failure();
  // If two loads read the same legacy text at once, both get here; the first re-save replaces the
  // file, and the second finds other text and is dropped. A re-save that fails makes the load fail
  // too, even though the records were decrypted.
  if (decrypted->legacy) {
    // Written again at once as an Argon2id record under the user id.
    if (auto saved = save_list(manager, file, decrypted->value, &**text); !saved) {
      return saved.failure();
    }
  }
  // The list is a member of the decrypted result, so returning it without the move would copy
  // every record.
  return std::move(decrypted->value);
}

// The token counterpart of save_list: the value has no record type, so it is encrypted by
// encrypt_value instead of going through RecordList. A null unless_changed_from means an
// unconditional save.
Status save_tokens_file(const StorageManager& manager, const nlohmann::json& tokens,
                        const std::string* unless_changed_from) {
  const auto under_way = command::hold_save(manager.app());
  auto path = file_path(manager, kTokens);
  if (!path) return path.failure();
  return save_file(
      *path, kTokens, [&] { return encrypt_value(manager.user_id(), tokens); }, unless_changed_from);
}

}  // namespace

Status save_connections(const StorageManager& manager, const std::vector<model::Connection>& list) {
  return save_list(manager, kConnections, list);
}
Result<std::vector<model::Connection>> load_connections(const StorageManager& manager) {
  return load_list<model::Connection>(manager, kConnections);
}

Status save_keychain(const StorageManager& manager, const std::vector<model::SSHKey>& list) {
  return save_list(manager, kKeychain, list);
}
Result<std::vector<model::SSHKey>> load_keychain(const StorageManager& manager) {
  return load_list<model::SSHKey>(manager, kKeychain);
}

Status save_port_forwards(const StorageManager& manager, const std::vector<model::PortForwardRule>& list) {
  return save_list(manager, kPortForwards, list);
}
Result<std::vector<model::PortForwardRule>> load_port_forwards(const StorageManager& manager) {
  return load_list<model::PortForwardRule>(manager, kPortForwards);
}

Status save_ai_models(const StorageManager& manager, const std::vector<model::AIModel>& list) {
  return save_list(manager, kAiModels, list);
}
Result<std::vector<model::AIModel>> load_ai_models(const StorageManager& manager) {
  return load_list<model::AIModel>(manager, kAiModels);
}

Status save_tokens(const StorageManager& manager, const nlohmann::json& tokens) {
  return save_tokens_file(manager, tokens, nullptr);
}

Result<nlohmann::json> load_tokens(const StorageManager& manager) {
  auto path = file_path(manager, kTokens);
  if (!path) return path.failure();
  auto text = read_text(*path, kTokens);
  if (!text) return text.failure();
  if (!*text) return nlohmann::json(nullptr);
  auto envelope = model::encrypted_data_from_json(**text);
  if (!envelope) return fail(with_prefix(kTokens.parse_prefix, envelope.error()));
  auto decrypted = decrypt_value(manager, *envelope);
  if (!decrypted) return decrypted.failure();
  if (decrypted->legacy) {
    if (auto saved = save_tokens_file(manager, decrypted->value, &**text); !saved) {
      return saved.failure();
    }
  }
  return std::move(decrypted->value);
}

// Takes the same lock as the saves. A token save that already holds it finishes writing and its
// file is then removed; one that gets the lock later writes a new file.
Status clear_tokens(const StorageManager& manager) {
  auto path = file_path(manager, kTokens);
  if (!path) return path.failure();
  std::lock_guard guard(lock_for(*path));
  std::error_code ec;
  const fs::file_status st = fs::status(*path, ec);
  if (st.type() == fs::file_type::not_found) return ok_status();
  if (ec) return fail(with_prefix(kTokens.remove_prefix, ec.message()));
  // remove also returns false, with ec clear, when the file has just gone. That is the wanted
  // outcome, so only false together with an error is a failure.
  if (!fs::remove(*path, ec) && ec) return fail(with_prefix(kTokens.remove_prefix, ec.message()));
  return ok_status();
}

Status save_secrets(const StorageManager& manager, const nlohmann::json& secrets) {
  const auto under_way = command::hold_save(manager.app());
  auto path = file_path(manager, kSecrets);
  if (!path) return path.failure();
  return save_file(*path, kSecrets, [&] { return encrypt_value(manager.user_id(), secrets); });
}

Result<nlohmann::json> load_secrets(const StorageManager& manager) {
  auto path = file_path(manager, kSecrets);
  if (!path) return path.failure();
  auto text = read_text(*path, kSecrets);
  if (!text) return text.failure();
  if (!*text) return nlohmann::json::object();
  auto envelope = model::encrypted_data_from_json(**text);
  if (!envelope) return fail(with_prefix(kSecrets.parse_prefix, envelope.error()));
  // Only the user id is tried here. The legacy keys that load_list and load_tokens can fall back
  // on play no part, so there is no re-save either.
  auto parsed = decrypt_with_password<nlohmann::json>(manager.user_id(), *envelope, read_plaintext_value);
  if (!parsed) return parsed.failure();
  // Any other JSON value, such as an array or null, is refused, so a successful load gives an
  // object whether or not the file exists.
  if (!parsed->is_object()) return fail(with_prefix(kSecrets.parse_prefix, "not an object"));
  return std::move(*parsed);
}

}  // namespace tarnvik::storage
