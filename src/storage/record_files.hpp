// The five encrypted files of the data folder.
//
// Each file holds one pretty-printed EncryptedData envelope under the device
// user id: the whole list of one record type, or for "tokens.enc" one JSON
// value that is stored without being looked into. A missing file means no
// records (the empty list, or null for the tokens); loading never creates one.
//
// Writes are crash-safe (temp file, fsync, rename, folder fsync), so a file is
// always either the old or the new content. Each file has one lock in this
// process around its write, and a legacy file's re-save on load is skipped
// when another save replaced the file meanwhile, so it never overwrites
// newer data. Only "no such file" counts as missing: any other failure to
// query or read a file is an error, never an empty list that the next save
// would write over the real data.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "model/ai_model.hpp"
#include "model/connection_json.hpp"
#include "model/port_forward_rule.hpp"
#include "model/ssh_key_json.hpp"
#include "storage/storage_manager.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

Status save_connections(const StorageManager& manager, const std::vector<model::Connection>& list);
Result<std::vector<model::Connection>> load_connections(const StorageManager& manager);

Status save_keychain(const StorageManager& manager, const std::vector<model::SSHKey>& list);
Result<std::vector<model::SSHKey>> load_keychain(const StorageManager& manager);

Status save_port_forwards(const StorageManager& manager, const std::vector<model::PortForwardRule>& list);
Result<std::vector<model::PortForwardRule>> load_port_forwards(const StorageManager& manager);

// "ai-models.enc"; the AI model commands use these too.
Status save_ai_models(const StorageManager& manager, const std::vector<model::AIModel>& list);
Result<std::vector<model::AIModel>> load_ai_models(const StorageManager& manager);

Status save_tokens(const StorageManager& manager, const nlohmann::json& tokens);
Result<nlohmann::json> load_tokens(const StorageManager& manager);
// A missing file is success.
Status clear_tokens(const StorageManager& manager);

// "secrets.enc": the page's protected secrets as one JSON object of texts by
// key, kept here only where the desktop has no keyring. Encrypted under the
// device user id like the other files; a missing file reads as {}.
Status save_secrets(const StorageManager& manager, const nlohmann::json& secrets);
Result<nlohmann::json> load_secrets(const StorageManager& manager);

}  // namespace tarnvik::storage
