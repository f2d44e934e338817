/*
 * Ties SSHKey to the generic record code of json/record.hpp. The Schema specialization pairs each
 * JSON key with a member pointer, and the functions below are thin wrappers that hand an SSHKey, a
 * list, a parsed value or raw text to the templates that work from that table. It must come before
 * the wrappers, because a specialization has to be declared before the first use that would
 * instantiate it.
 */
#include "model/ssh_key_json.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

template <>
struct Schema<model::SSHKey> {
  using K = model::SSHKey;
  static constexpr std::string_view name = "SSHKey";
  // Keeps the declaration order of SSHKey, from id at position 0 to updated_at at 15. Keep names
  // and pointers paired when editing: most members share one type, so a swapped pair still
  // compiles.
  static constexpr auto fields = std::make_tuple(
      field("id", &K::id), field("name", &K::name), field("key_type", &K::key_type),
      field("algorithm", &K::algorithm), field("content", &K::content),
      field("private_content", &K::private_content), field("public_content", &K::public_content),
      field("certificate_content", &K::certificate_content), field("passphrase", &K::passphrase),
      field("description", &K::description), field("fingerprint", &K::fingerprint),
      field("private_fingerprint", &K::private_fingerprint),
      field("public_fingerprint", &K::public_fingerprint),
      field("certificate_fingerprint", &K::certificate_fingerprint), field("created_at", &K::created_at),
      field("updated_at", &K::updated_at));
};

}  // namespace tarnvik::json

namespace tarnvik::model {

// Writes into the caller's string, which lets several records share one buffer; the overload below
// starts from an empty one instead.
void ssh_key_to_json(const SSHKey& k, std::string& out) { json::write_record(out, k); }

std::string ssh_key_to_json(const SSHKey& k) {
  std::string out;
  json::write_record(out, k);
  return out;
}

nlohmann::json ssh_key_to_json_value(const SSHKey& k) { return json::record_to_value(k); }

std::string ssh_key_list_to_json(const std::vector<SSHKey>& list) {
  std::string out;
  json::write_list(out, list);
  return out;
}

std::optional<std::size_t> ssh_key_key_index(std::string_view key) { return json::key_index<SSHKey>(key); }

Result<SSHKey> ssh_key_from_json(const nlohmann::json& value) {
  return json::record_from_value<SSHKey>(value);
}

Result<SSHKey> ssh_key_from_json_array(const nlohmann::json& value) {
  return json::record_from_value_array<SSHKey>(value);
}

Result<std::vector<SSHKey>> ssh_key_list_from_json(const nlohmann::json& value) {
  return json::list_from_value<SSHKey>(value);
}

// The tree is taken by value, so a caller that moves it in gives it up, and it is destroyed when
// the call is over.
Result<std::vector<SSHKey>> ssh_key_list_from_backup(nlohmann::json value) {
  return json::list_from_value<SSHKey>(value);
}

Result<std::vector<SSHKey>> ssh_key_list_from_text(std::string_view text) {
  return json::list_from_text<SSHKey>(text);
}

}  // namespace tarnvik::model
