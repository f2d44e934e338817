/*
 * Builds the shared option values once and copies them into a libssh session. Algorithm choices
 * are comma-separated lists in order of preference, while limits are plain numbers. Applying stops
 * at the first option libssh refuses, so a session that got an error back may be half configured.
 */
#include "ssh/client_config.hpp"

namespace tarnvik::ssh {

std::shared_ptr<const SshClientConfig> make_client_config() {
  auto c = std::make_shared<SshClientConfig>();
  c->key_exchange =
      "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
      "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
  c->host_keys =
      "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
      "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
  // SSH picks the first client entry the server also lists: a server with only aes128-ctr and
  // aes256-ctr ends up on aes256-ctr. Reordering a list therefore changes what gets negotiated.
  c->ciphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
  // Matters for the CTR ciphers only; chacha20-poly1305 and GCM authenticate their own packets.
  c->macs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
  // With "none" first, zlib is used only when the server does not offer "none".
  c->compression = "none,zlib,zlib@openssh.com";
  // ssh-rsa stays so that an RSA key signs with whatever the server's
  // server-sig-algs allows, SHA-1 only when the server lists nothing better.
  c->publickey_types = c->host_keys;
  // 1 GiB; new keys are due at this volume or after the hour below, whichever comes first.
  c->rekey_bytes = 1ULL << 30;
  c->rekey_seconds = 3600;
  // Not passed to libssh by apply_client_config. With the limit of 3, the give-up time is 20 s x
  // (3 + 2) = 100 s.
  c->keepalive_interval = std::chrono::seconds(20);
  c->keepalive_max = 3;
  c->tcp_nodelay = false;
  return c;
}

namespace {

Status set_text(ssh_session s, ssh_options_e option, const std::string& value, const char* what) {
  if (ssh_options_set(s, option, value.c_str()) != SSH_OK) {
    return fail(std::string("Failed to set ") + what + ": " + ssh_get_error(s));
  }
  return ok_status();
}

}  // namespace

Status apply_client_config(ssh_session s, const SshClientConfig& c) {
  // The option is passed by address, so the zero needs a variable.
  int zero = 0;
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &zero) != SSH_OK) {
    return fail(std::string("Failed to set config processing: ") + ssh_get_error(s));
  }
  struct Item {
    ssh_options_e option;
    const std::string* value;
    const char* what;
  };
  // Ciphers, MACs and compression appear twice because SSH negotiates each direction separately.
  const Item items[] = {
      {SSH_OPTIONS_KEY_EXCHANGE, &c.key_exchange, "key exchange algorithms"},
      {SSH_OPTIONS_HOSTKEYS, &c.host_keys, "host key algorithms"},
      {SSH_OPTIONS_CIPHERS_C_S, &c.ciphers, "ciphers"},
      {SSH_OPTIONS_CIPHERS_S_C, &c.ciphers, "ciphers"},
      {SSH_OPTIONS_HMAC_C_S, &c.macs, "MAC algorithms"},
      {SSH_OPTIONS_HMAC_S_C, &c.macs, "MAC algorithms"},
      {SSH_OPTIONS_COMPRESSION_C_S, &c.compression, "compression"},
      {SSH_OPTIONS_COMPRESSION_S_C, &c.compression, "compression"},
      {SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, &c.publickey_types, "public key types"},
  };
  for (const auto& item : items) {
    if (auto st = set_text(s, item.option, *item.value, item.what); !st) return st;
  }
  // libssh reads these through an untyped pointer, so each local must have the exact width its
  // option expects.
  std::uint64_t rekey_bytes = c.rekey_bytes;
  std::uint32_t rekey_seconds = c.rekey_seconds;
  int nodelay = c.tcp_nodelay ? 1 : 0;
  // Stops at the first failure, so the error text belongs to that option.
  if (ssh_options_set(s, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_NODELAY, &nodelay) != SSH_OK) {
    return fail(std::string("Failed to set session limits: ") + ssh_get_error(s));
  }
  return ok_status();
}

}  // namespace tarnvik::ssh
