// JSON forms of SSHKey (see connection_json.hpp for the pattern).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ssh_key.hpp"
#include "util/result.hpp"

namespace tarnvik::model {

// Clear the string first if it should hold this record alone.
void ssh_key_to_json(const SSHKey& k, std::string& out);  // appends
std::string ssh_key_to_json(const SSHKey& k);
nlohmann::json ssh_key_to_json_value(const SSHKey& k);
std::string ssh_key_list_to_json(const std::vector<SSHKey>& list);

// The upper bound follows from the sixteen entries of the Schema table in ssh_key_json.cpp; adding
// a field there moves it.
std::optional<std::size_t> ssh_key_key_index(std::string_view key);  // 0..15

Result<SSHKey> ssh_key_from_json(const nlohmann::json& value);
Result<SSHKey> ssh_key_from_json_array(const nlohmann::json& value);
Result<std::vector<SSHKey>> ssh_key_list_from_json(const nlohmann::json& value);
// Pass the value with std::move when it is no longer needed; otherwise the whole tree is copied
// for the call.
Result<std::vector<SSHKey>> ssh_key_list_from_backup(nlohmann::json value);
Result<std::vector<SSHKey>> ssh_key_list_from_text(std::string_view text);

}  // namespace tarnvik::model
