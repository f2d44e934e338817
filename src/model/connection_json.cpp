/*
 * Gives Connection its JSON forms. One Schema pairs the keys with the struct's members, and
 * writers, readers and key lookup all go through json:: templates driven by it, so a change to the
 * list reaches them all at once. The functions keep no state and add no checks of their own on the
 * values.
 */
#include "model/connection_json.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

template <>
struct Schema<model::Connection> {
  using C = model::Connection;
  static constexpr std::string_view name = "Connection";
  // Follows the struct's declaration order, which is also the order in the written text. Counting
  // from 0, port is 3, password is 5, proxy_port is 12 and updated_at is 16.
  static constexpr auto fields = std::make_tuple(
      field("id", &C::id), field("name", &C::name), field("host", &C::host), field("port", &C::port),
      field("username", &C::username), field("password", &C::password), field("private_key", &C::private_key),
      field("use_key", &C::use_key), field("key_id", &C::key_id), field("description", &C::description),
      field("proxy_type", &C::proxy_type), field("proxy_host", &C::proxy_host),
      field("proxy_port", &C::proxy_port), field("proxy_username", &C::proxy_username),
      field("proxy_password", &C::proxy_password), field("created_at", &C::created_at),
      field("updated_at", &C::updated_at));
};

}  // namespace tarnvik::json

namespace tarnvik::model {

// Adds to what out already holds, so a caller can build a larger text around the record.
void connection_to_json(const Connection& c, std::string& out) { json::write_record(out, c); }

std::string connection_to_json(const Connection& c) {
  std::string out;
  json::write_record(out, c);
  return out;
}

nlohmann::json connection_to_json_value(const Connection& c) { return json::record_to_value(c); }

std::string connection_list_to_json(const std::vector<Connection>& list) {
  std::string out;
  json::write_list(out, list);
  return out;
}

// A new entry in the middle of the Schema shifts the numbers of the keys after it.
std::optional<std::size_t> connection_key_index(std::string_view key) {
  return json::key_index<Connection>(key);
}

Result<Connection> connection_from_json(const nlohmann::json& value) {
  return json::record_from_value<Connection>(value);
}

Result<Connection> connection_from_json_array(const nlohmann::json& value) {
  return json::record_from_value_array<Connection>(value);
}

Result<std::vector<Connection>> connection_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<Connection>(value);
}

// The by-value parameter ends with the call, so a moved-in tree does not outlive the conversion.
Result<std::vector<Connection>> connection_list_from_backup(nlohmann::json value) {
  return json::list_from_value<Connection>(value);
}

Result<std::vector<Connection>> connection_list_from_text(std::string_view text) {
  return json::list_from_text<Connection>(text);
}

}  // namespace tarnvik::model
