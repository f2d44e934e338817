// Backups: one compact EncryptedData text under the backup password holding
// a BackupDocument (every object's keys in ascending byte order), and the
// way back from such a text to the document and the data files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/frontend_data.hpp"
#include "storage/storage_manager.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

// What the interface adds to a "1.4.0" document. The three values are taken
// as received; null when the caller gave none.
struct FrontendData {
  std::vector<model::ConnectionCommandHistory> command_history;
  std::vector<model::ConnectionNotes> notes;
  std::vector<model::ConnectionSnippets> snippets;
  nlohmann::json os_types;
  nlohmann::json settings;
  nlohmann::json ai_contexts;
};

// A "1.1.0" backup of the four data files. The first load that fails is the
// error, unchanged.
Result<std::string> backup_data(const StorageManager& manager);
// A "1.4.0" backup of the four data files and the interface's data.
Result<std::string> backup_data_with_frontend_data(const StorageManager& manager,
                                                   const FrontendData& frontend);

// The document of a backup text, whatever JSON value it is.
//   "Failed to parse backup data: " + the envelope reader's text
//   "Failed to decrypt backup data: " + the decryption's text
Result<nlohmann::json> decrypt_backup_text(const StorageManager& manager, std::string_view text);

// Writes the lists a decrypted document holds over the data files, in the
// order connections, keychain, port forwards, AI models; a list the document
// lacks leaves its file alone. Not atomic across files: a failing list stops
// the restore after the earlier files were replaced.
//   "Failed to parse connections from backup: " + cause (and the same for
//   keychain, port forwards, AI models), or the save's own text
Status restore_lists(const StorageManager& manager, const nlohmann::json& document);

// decrypt_backup_text, then restore_lists; gives the document.
Result<nlohmann::json> restore_data(const StorageManager& manager, std::string_view text);

}  // namespace tarnvik::storage
