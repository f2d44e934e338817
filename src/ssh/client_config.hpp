// SshClientConfig: the one client configuration of every outgoing SSH
// connection (connection test, terminal sessions, forwarding rules).
//
// libssh 0.10 cannot take some of the settings; they keep libssh's own
// behaviour and are recorded here for the loops that own a connection:
//   - initial channel window and maximum packet size: libssh's defaults;
//   - channel buffer of 100 messages: libssh has none; each channel's owner
//     decides how much it reads ahead before it stops reading;
//   - group-exchange sizes, identification line, the disconnect's
//     description ("Bye Bye") and language tag: libssh's own;
//   - keepalive: libssh sends none itself; the owning loop runs Keepalive
//     (keepalive.hpp) with the interval and limit below.
// Key exchange lists only what libssh 0.10.6 implements; libssh appends the
// client markers ext-info-c and kex-strict-c-v00@openssh.com itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <libssh/libssh.h>

#include "util/result.hpp"

namespace tarnvik::ssh {

struct SshClientConfig {
  std::string key_exchange;
  std::string host_keys;
  std::string ciphers;
  std::string macs;
  std::string compression;
  std::string publickey_types;  // signature types offered for user keys
  std::uint64_t rekey_bytes = 0;
  std::uint32_t rekey_seconds = 0;
  std::chrono::seconds keepalive_interval{0};
  unsigned keepalive_max = 0;
  bool tcp_nodelay = false;
};

// A fresh configuration with the system's values; shared read-only.
std::shared_ptr<const SshClientConfig> make_client_config();

// Sets every value libssh takes on a new session. Also keeps libssh away from
// ~/.ssh/config (and its ProxyCommand) and from ~/.ssh/known_hosts.
Status apply_client_config(ssh_session session, const SshClientConfig& config);

}  // namespace tarnvik::ssh
