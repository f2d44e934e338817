// JSON forms of Connection: compact text in declaration order (file plaintext,
// command results), a JSON value (backups; keys come out sorted), and readers
// of the object and array forms from a value or from text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/connection.hpp"
#include "util/result.hpp"

namespace tarnvik::model {

void connection_to_json(const Connection& c, std::string& out);  // appends
std::string connection_to_json(const Connection& c);
nlohmann::json connection_to_json_value(const Connection& c);
std::string connection_list_to_json(const std::vector<Connection>& list);

// Field number 0..16 in declaration order; nullopt for a key to ignore.
std::optional<std::size_t> connection_key_index(std::string_view key);

Result<Connection> connection_from_json(const nlohmann::json& value);  // object or array
Result<Connection> connection_from_json_array(const nlohmann::json& value);
Result<std::vector<Connection>> connection_list_from_json(const nlohmann::json& value);
Result<std::vector<Connection>> connection_list_from_backup(nlohmann::json value);
Result<std::vector<Connection>> connection_list_from_text(std::string_view text);

}  // namespace tarnvik::model
