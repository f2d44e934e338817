// Known hosts: trust on first use, refuse a changed host key.
//
// "known_hosts.json" in the data folder maps "host:port" (the host text as the
// connection record holds it) to the server key's SHA-256 fingerprint. The
// file is the only copy: nothing is cached. Every read-change-write of it
// runs under one process-wide lock and replaces the file atomically, so
// concurrent checks and forgets never lose each other's entries.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

using KnownHosts = std::map<std::string, std::string>;

inline constexpr std::string_view kKnownHostsFile = "known_hosts.json";

// Sent when a damaged "known_hosts.json" was copied aside and started anew:
// {"copy_path": where the damaged file now is}. Such copies are named
// "known_hosts.json.unreadable-YYYYMMDDTHHMMSS" (with "-2", "-3", ... when
// that name is taken), mode 0600.
inline constexpr std::string_view kKnownHostsResetEvent = "known-hosts-reset";

// "SHA256:" + unpadded standard base64 of SHA-256 over the key blob (50 chars).
std::string key_fingerprint_sha256(std::span<const std::uint8_t> public_key_blob);

// host exactly as given, ":" and the port in decimal.
std::string known_hosts_key(std::string_view host, std::uint16_t port);
std::string host_key_changed_text(std::string_view key);

// One JSON object of strings, with only JSON white space around it; anything
// else is nullopt.
std::optional<KnownHosts> parse_known_hosts(std::string_view text);
// Two-space pretty JSON, "{}" when empty, no final line break.
std::string write_known_hosts(const KnownHosts& hosts);

// A missing, unreadable or unparsable file is the empty map. Saving over an
// unparsable one (the first new host) keeps it aside first.
KnownHosts load_known_hosts(const command::AppHandle& app);
// Failures are ignored: the check's answer does not depend on them.
void save_known_hosts(const command::AppHandle& app, const KnownHosts& hosts);

// Emitted when a changed key is refused: {host, port, saved_fingerprint,
// new_fingerprint}.
inline constexpr std::string_view kHostKeyChangedEvent = "ssh-host-key-changed";

// Accepts a first-seen key (and remembers it), an equal fingerprint and a
// legacy 64-hex-digit value (replaced); refuses anything else with
// host_key_changed_text, after emitting kHostKeyChangedEvent.
Status verify_host_key(const command::AppHandle& app, std::string_view host, std::uint16_t port,
                       std::string_view fingerprint);

// Removes the entry for host and port; the file is written only when one
// was removed.
void forget_host_key(const command::AppHandle& app, std::string_view host, std::uint16_t port);

}  // namespace tarnvik::ssh
