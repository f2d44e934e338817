// The record types the storage layer keeps as lists, with their writers and
// readers, and the envelope operations over them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ai_model.hpp"
#include "model/connection_json.hpp"
#include "model/encrypted_data.hpp"
#include "model/port_forward_rule.hpp"
#include "model/ssh_key_json.hpp"
#include "storage/envelope.hpp"
#include "storage/storage_manager.hpp"

namespace tarnvik::storage {

// Maps a record type to its JSON functions. The primary template is declared but not defined, so
// using a list function with a type that has no specialization stops at compile time. A new record
// type needs all four members: to_json for list_to_text, to_value for list_to_value, from_text for
// decrypted files and from_backup for backup values.
template <class T>
struct RecordList;

template <>
struct RecordList<model::Connection> {
  static std::string to_json(const model::Connection& r) { return model::connection_to_json(r); }
  static nlohmann::json to_value(const model::Connection& r) { return model::connection_to_json_value(r); }
  // Serves as the reader in decrypt_data. read_plaintext wipes the text right after this returns,
  // so the records must own their strings and keep no view into it.
  static Result<std::vector<model::Connection>> from_text(std::string_view text) {
    return model::connection_list_from_text(text);
  }
  // Takes the value by value so that it can be moved on to the model's reader without copying the
  // whole tree.
  static Result<std::vector<model::Connection>> from_backup(nlohmann::json value) {
    return model::connection_list_from_backup(std::move(value));
  }
};

template <>
struct RecordList<model::SSHKey> {
  static std::string to_json(const model::SSHKey& r) { return model::ssh_key_to_json(r); }
  static nlohmann::json to_value(const model::SSHKey& r) { return model::ssh_key_to_json_value(r); }
  static Result<std::vector<model::SSHKey>> from_text(std::string_view text) {
    return model::ssh_key_list_from_text(text);
  }
  static Result<std::vector<model::SSHKey>> from_backup(nlohmann::json value) {
    return model::ssh_key_list_from_backup(std::move(value));
  }
};

template <>
struct RecordList<model::PortForwardRule> {
  static std::string to_json(const model::PortForwardRule& r) { return model::port_forward_rule_to_json(r); }
  static nlohmann::json to_value(const model::PortForwardRule& r) {
    return model::port_forward_rule_to_json_value(r);
  }
  static Result<std::vector<model::PortForwardRule>> from_text(std::string_view text) {
    return model::port_forward_rule_list_from_text(text);
  }
  static Result<std::vector<model::PortForwardRule>> from_backup(nlohmann::json value) {
    return model::port_forward_rule_list_from_backup(std::move(value));
  }
};

template <>
struct RecordList<model::AIModel> {
  static std::string to_json(const model::AIModel& r) { return model::ai_model_to_json(r); }
  static nlohmann::json to_value(const model::AIModel& r) { return model::ai_model_to_json_value(r); }
  static Result<std::vector<model::AIModel>> from_text(std::string_view text) {
    return model::ai_model_list_from_text(text);
  }
  static Result<std::vector<model::AIModel>> from_backup(nlohmann::json value) {
    return model::ai_model_list_from_backup(std::move(value));
  }
};

// One compact JSON array, each element in its record's declaration order.
template <class T>
std::string list_to_text(const std::vector<T>& list) {
  // The comma goes ahead of each element but the first: no records give [], and records a and b
  // give [a,b].
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += RecordList<T>::to_json(list[i]);
  }
  out += ']';
  return out;
}

// Each element as a JSON value: its keys come out sorted when written.
template <class T>
nlohmann::json list_to_value(const std::vector<T>& list) {
  // Starts as an explicit array, because a default json is null and an empty list would then be
  // written as null instead of [].
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : list) out.push_back(RecordList<T>::to_value(r));
  return out;
}

// Under the copy's user id.
template <class T>
Result<model::EncryptedData> encrypt_list(const StorageManager& manager, const std::vector<T>& list) {
  // Goes through list_to_text, so the fields keep their declaration order in the file;
  // list_to_value would sort them.
  return encrypt_text(manager.user_id(), [&]() -> Result<std::string> { return list_to_text(list); });
}

// The DataFile role opens an Argon2id record with the user id, and a legacy record with the legacy
// key before the legacy default key. The legacy flag in the result tells load_list to write the
// file again.
template <class T>
Result<Decrypted<std::vector<T>>> decrypt_data(const StorageManager& manager,
                                               const model::EncryptedData& envelope) {
  // The template argument must be spelled out: T cannot be deduced through std::function from a
  // plain function pointer.
  return decrypt_for<std::vector<T>>(manager, KeyRole::DataFile, envelope, &RecordList<T>::from_text);
}

}  // namespace tarnvik::storage
