// Connection: a saved SSH connection as the page, the encrypted file and the
// backups hold it. Fields in declaration order; optional ones may be absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnvik::model {

struct Connection {
  std::string id;
  std::string name;
  std::string host;  // as stored: not trimmed for the direct route
  std::uint16_t port = 0;
  std::string username;
  std::optional<std::string> password;  // or the key's passphrase with key auth
  std::optional<std::string> private_key;  // key text or a file path
  std::optional<bool> use_key;
  std::optional<std::string> key_id;
  std::optional<std::string> description;
  std::optional<std::string> proxy_type;
  std::optional<std::string> proxy_host;
  std::optional<std::uint16_t> proxy_port;
  std::optional<std::string> proxy_username;
  std::optional<std::string> proxy_password;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Connection&) const = default;
};

}  // namespace tarnvik::model
