#include "ssh/known_hosts.hpp"

#include <openssl/sha.h>

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "command/data_dir.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "util/base64.hpp"
#include "util/time_stamp.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ssh {

namespace fs = std::filesystem;

namespace {

// The one process-wide lock: serializes every load-change-save of the file.
std::mutex& known_hosts_mutex() {
  static std::mutex mu;
  return mu;
}

bool is_legacy_hex(std::string_view value) {
  if (value.size() != 64) return false;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

struct Loaded {
  KnownHosts hosts;
  bool unreadable = false;  // the file exists but did not parse
};

Loaded load_unlocked(const command::AppHandle& app) {
  Loaded out;
  auto dir = command::app_data_dir(app);
  if (!dir) return out;
  bool missing = false;
  auto text = platform::read_file(*dir / kKnownHostsFile, &missing);
  if (!text) {
    out.unreadable = !missing;
    return out;
  }
  auto parsed = parse_known_hosts(*text);
  if (!parsed) {
    out.unreadable = true;
    return out;
  }
  out.hosts = std::move(*parsed);
  return out;
}

// A name for the copy of a damaged file that no earlier copy has: the time
// of the event, and a count when two fall in one second.
fs::path unused_copy_name(const fs::path& dir) {
  std::string stamp = util::rfc3339_utc_now().substr(0, 19);  // 2026-12-27T14:15:00
  std::erase(stamp, '-');
  std::erase(stamp, ':');
  const std::string base = std::string(kKnownHostsFile) + ".unreadable-" + stamp;
  fs::path name = dir / base;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(name, ec)); ++n)
    name = dir / (base + "-" + std::to_string(n));
  return name;
}

void save_unlocked(const command::AppHandle& app, const KnownHosts& hosts, bool keep_old_aside) {
  auto dir = command::app_data_dir(app);
  if (!dir) return;
  const fs::path file = *dir / kKnownHostsFile;
  if (keep_old_aside) {
    // A file we could not read is kept rather than silently overwritten,
    // each time under a name of its own. When no copy can be made it stays
    // as it is (the new host is then not remembered): replacing it would
    // lose every key it pins.
    auto damaged = platform::read_file(file);
    if (!damaged) return;
    const fs::path copy = unused_copy_name(*dir);
    if (!platform::write_file_atomic(copy, *damaged, 0600)) return;
    if (!platform::write_file_atomic(file, write_known_hosts(hosts), 0600)) return;
    // Host-key checking started afresh: the user must know why every host
    // is new again, and where the old keys are.
    app.emit(kKnownHostsResetEvent, nlohmann::json{{"copy_path", copy.string()}});
    return;
  }
  (void)platform::write_file_atomic(file, write_known_hosts(hosts), 0600);
}

}  // namespace

std::string key_fingerprint_sha256(std::span<const std::uint8_t> blob) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(blob.data(), blob.size(), digest);
  std::string b64 = util::base64_encode(std::span<const std::uint8_t>(digest, sizeof digest));
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return "SHA256:" + b64;
}

std::string known_hosts_key(std::string_view host, std::uint16_t port) {
  return std::string(host) + ":" + std::to_string(port);
}

std::string host_key_changed_text(std::string_view key) {
  return "REMOTE HOST IDENTIFICATION HAS CHANGED for " + std::string(key) +
         ". The server's key fingerprint does not match the previously stored one. This could "
         "indicate a man-in-the-middle attack. Connection refused. If the server key legitimately "
         "changed, remove it from known hosts and reconnect.";
}

std::optional<KnownHosts> parse_known_hosts(std::string_view text) {
  if (!util::is_valid_utf8(text)) return std::nullopt;
  // nlohmann skips a byte-order mark; only JSON white space may lead here.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  KnownHosts hosts;
  for (const auto& [key, fingerprint] : value.items()) {
    if (!fingerprint.is_string()) return std::nullopt;
    hosts.emplace(key, fingerprint.get<std::string>());
  }
  return hosts;
}

std::string write_known_hosts(const KnownHosts& hosts) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, fingerprint] : hosts) object[key] = fingerprint;
  return json::json_to_pretty_text(object);
}

KnownHosts load_known_hosts(const command::AppHandle& app) {
  std::lock_guard lock(known_hosts_mutex());
  return load_unlocked(app).hosts;
}

void save_known_hosts(const command::AppHandle& app, const KnownHosts& hosts) {
  std::lock_guard lock(known_hosts_mutex());
  save_unlocked(app, hosts, false);
}

namespace {

// The check itself; `saved` gets the stored fingerprint of a refused key.
Status verify_locked(const command::AppHandle& app, std::string_view host, std::uint16_t port,
                     std::string_view fingerprint, std::string& saved) {
  const std::string key = known_hosts_key(host, port);
  std::lock_guard lock(known_hosts_mutex());
  Loaded loaded = load_unlocked(app);
  auto found = loaded.hosts.find(key);
  if (found == loaded.hosts.end()) {
    loaded.hosts.emplace(key, std::string(fingerprint));
    save_unlocked(app, loaded.hosts, loaded.unreadable);
    return ok_status();
  }
  if (found->second == fingerprint) return ok_status();
  if (is_legacy_hex(found->second)) {
    found->second = std::string(fingerprint);
    save_unlocked(app, loaded.hosts, false);
    return ok_status();
  }
  saved = found->second;
  return fail(host_key_changed_text(key));
}

}  // namespace

Status verify_host_key(const command::AppHandle& app, std::string_view host, std::uint16_t port,
                       std::string_view fingerprint) {
  std::string saved;
  if (auto checked = verify_locked(app, host, port, fingerprint, saved); !checked) {
    // The refusal's text stays as it is; the interface shows both keys from
    // this event so that the user can compare them before forgetting one.
    app.emit(kHostKeyChangedEvent, {{"host", std::string(host)},
                                    {"port", port},
                                    {"saved_fingerprint", saved},
                                    {"new_fingerprint", std::string(fingerprint)}});
    return checked;
  }
  return ok_status();
}

void forget_host_key(const command::AppHandle& app, std::string_view host, std::uint16_t port) {
  std::lock_guard lock(known_hosts_mutex());
  Loaded loaded = load_unlocked(app);
  if (loaded.hosts.erase(known_hosts_key(host, port)) > 0) save_unlocked(app, loaded.hosts, false);
}

}  // namespace tarnvik::ssh
