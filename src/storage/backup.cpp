/*
 * Builds encrypted backup texts from the stored lists and writes such texts back over the data
 * files. Both backup functions start from base_document, add their own members and finish in seal.
 * The way back goes through decrypt_backup_text and then restore_lists, which handles each list
 * with restore_row. The version member is written but not consulted on restore; which lists are
 * restored depends only on the members present.
 */
#include "storage/backup.hpp"

#include "storage/envelope.hpp"
#include "storage/record_files.hpp"
#include "storage/record_lists.hpp"
#include "util/time_stamp.hpp"

namespace tarnvik::storage {

namespace {

// The four lists of the data files, loaded in this order; the first failure
// ends the backup.
Result<nlohmann::json> base_document(const StorageManager& manager, std::string_view version) {
  // All four loads come before the document is built, so a failed load never yields a partial
  // backup.
  auto connections = load_connections(manager);
  if (!connections) return connections.failure();
  auto keychain = load_keychain(manager);
  if (!keychain) return keychain.failure();
  auto port_forwards = load_port_forwards(manager);
  if (!port_forwards) return port_forwards.failure();
  auto ai_models = load_ai_models(manager);
  if (!ai_models) return ai_models.failure();

  // nlohmann's objects keep their members sorted by key bytes, at every depth.
  nlohmann::json doc = nlohmann::json::object();
  doc["version"] = std::string(version);
  doc["timestamp"] = util::rfc3339_utc_now();
  doc["connections"] = list_to_value(*connections);
  doc["keychain"] = list_to_value(*keychain);
  doc["port_forwards"] = list_to_value(*port_forwards);
  doc["ai_models"] = list_to_value(*ai_models);
  return doc;
}

// The password is the manager's default user id, so decrypt_backup has to arrive at the same one.
// encrypt_value draws a new salt and nonce each time, so sealing the same document twice gives
// different texts.
Result<std::string> seal(const StorageManager& manager, const nlohmann::json& document) {
  auto envelope = encrypt_value(manager.default_user_id(), document);
  if (!envelope) return envelope.failure();
  return model::encrypted_data_to_json(*envelope);
}

template <class T, class Writer>
nlohmann::json values_of(const std::vector<T>& list, Writer&& write) {
  // Starting from array() makes an empty list come out as [] and not as null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : list) out.push_back(write(item));
  return out;
}

// Restores one list. The whole list is parsed before `save` runs, so a malformed one leaves its
// file as it was. The prefix goes on parse errors only; a save error is passed on unchanged. `key`
// must match the member name that base_document writes, or the list is silently skipped as absent.
template <class T, class Save>
Status restore_row(const StorageManager& manager, const nlohmann::json& document, const char* key,
                   std::string_view prefix, Save&& save) {
  auto it = document.find(key);
  if (it == document.end()) return ok_status();
  auto list = RecordList<T>::from_backup(*it);
  if (!list) return fail(std::string(prefix) + list.error());
  return save(manager, *list);
}

}  // namespace

// The history and notes members are present but empty, since this form has no interface data to
// draw on; snippets, settings and the other interface members are left out altogether.
Result<std::string> backup_data(const StorageManager& manager) {
  auto doc = base_document(manager, "1.1.0");
  if (!doc) return doc.failure();
  (*doc)["command_history"] = nlohmann::json::array();
  (*doc)["notes"] = nlohmann::json::array();
  return seal(manager, *doc);
}

// The history, notes and snippets are converted item by item, while the three JSON values are
// copied as they are, so a null one is still written as a null member.
Result<std::string> backup_data_with_frontend_data(const StorageManager& manager,
                                                   const FrontendData& frontend) {
  auto doc = base_document(manager, "1.4.0");
  if (!doc) return doc.failure();
  (*doc)["command_history"] =
      values_of(frontend.command_history, model::connection_command_history_to_json_value);
  (*doc)["notes"] = values_of(frontend.notes, model::connection_notes_to_json_value);
  (*doc)["snippets"] = values_of(frontend.snippets, model::connection_snippets_to_json_value);
  (*doc)["ai_contexts"] = frontend.ai_contexts;
  (*doc)["os_types"] = frontend.os_types;
  (*doc)["settings"] = frontend.settings;
  return seal(manager, *doc);
}

// The two prefixes tell a text that is not an envelope from an envelope that could not be opened.
Result<nlohmann::json> decrypt_backup_text(const StorageManager& manager, std::string_view text) {
  auto envelope = model::encrypted_data_from_json(text);
  if (!envelope) return fail("Failed to parse backup data: " + envelope.error());
  auto document = decrypt_backup(manager, *envelope);
  if (!document) return fail("Failed to decrypt backup data: " + document.error());
  return document;
}

Status restore_lists(const StorageManager& manager, const nlohmann::json& document) {
  // A document that is not an object, such as [] or null, holds no lists: that counts as success
  // and changes no file.
  if (!document.is_object()) return ok_status();
  if (auto s = restore_row<model::Connection>(manager, document, "connections",
                                              "Failed to parse connections from backup: ", save_connections);
      !s) {
    return s;
  }
  if (auto s = restore_row<model::SSHKey>(manager, document, "keychain",
                                          "Failed to parse keychain from backup: ", save_keychain);
      !s) {
    return s;
  }
  // Each step runs only if the one before succeeded. A malformed port_forwards list is therefore
  // reported after connections and keychain were saved, and the AI models are not reached.
  if (auto s = restore_row<model::PortForwardRule>(
          manager, document, "port_forwards",
          "Failed to parse port forwards from backup: ", save_port_forwards);
      !s) {
    return s;
  }
  return restore_row<model::AIModel>(manager, document, "ai_models",
                                     "Failed to parse AI models from backup: ", save_ai_models);
}

// Decryption is complete before the first write, so a wrong password or a damaged text changes no
// file. Interface members such as notes or settings are not stored here; the caller gets them from
// the returned document.
Result<nlohmann::json> restore_data(const StorageManager& manager, std::string_view text) {
  auto document = decrypt_backup_text(manager, text);
  if (!document) return document;
  if (auto restored = restore_lists(manager, *document); !restored) return restored.failure();
  return document;
}

}  // namespace tarnvik::storage
