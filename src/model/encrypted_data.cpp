/*
 * Writes and reads the encryption envelope through one Schema: compact or indented text on the way
 * out, a whole JSON text on the way in. The strings pass through unchanged.
 */
#include "model/encrypted_data.hpp"

#include "json/record.hpp"

namespace tarnvik::json {

template <>
struct Schema<model::EncryptedData> {
  using E = model::EncryptedData;
  static constexpr std::string_view name = "EncryptedData";
  // With salt and kdf both nullopt, LeaveOut yields an object with just data and nonce, not two
  // null keys.
  static constexpr auto fields = std::make_tuple(field("data", &E::data), field("nonce", &E::nonce),
                                                 field("salt", &E::salt, WhenAbsent::LeaveOut),
                                                 field("kdf", &E::kdf, WhenAbsent::LeaveOut));
  // The legacy form ends after `nonce`.
  static constexpr std::size_t min_array_length = 2;
};

}  // namespace tarnvik::json

namespace tarnvik::model {

std::string encrypted_data_to_json(const EncryptedData& e) {
  std::string out;
  json::write_record(out, e);
  return out;
}

std::string encrypted_data_to_json_pretty(const EncryptedData& e) {
  std::string out;
  json::write_record_pretty(out, e, 0);
  return out;
}

Result<EncryptedData> encrypted_data_from_json(std::string_view text) {
  return json::record_from_text<EncryptedData>(text);
}

}  // namespace tarnvik::model
