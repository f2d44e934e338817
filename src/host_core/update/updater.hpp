// The self-updater's three steps, each blocking (run them off the main
// thread): ask the feed whether a newer release exists, download its package
// and verify the signature, and put the verified package in place of the
// executable. Nothing is written before the signature has been verified.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_core/update/feed.hpp"
#include "util/result.hpp"

namespace tarnvik::host::update {

struct UpdaterSettings {
  // Feed addresses, tried in order until one answers.
  std::vector<std::string> endpoints;
  // Base64 of a minisign public key file. Empty: updates are off.
  std::string pubkey;
  std::string current_version;
  std::string target;
  std::string arch;
  // The file to replace; the running program's own when not set.
  std::optional<std::filesystem::path> executable;
  // Certificates to trust in place of the system's (tests' own servers).
  std::optional<std::string> ca_file;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds check_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds download_timeout{std::chrono::minutes(30)};
};

// The settings this build carries (endpoint and key are product settings).
UpdaterSettings product_settings();

// A release newer than the running one.
struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// A package whose signature has been checked; only download() makes one.
class VerifiedPackage {
 public:
  const std::string& version() const { return version_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  friend class Updater;
  VerifiedPackage(std::string version, std::string bytes)
      : version_(std::move(version)), bytes_(std::move(bytes)) {}
  std::string version_;
  std::string bytes_;
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // Nothing when the feed answers 204 or its release is not newer than the
  // running version; "Updates are not configured for this build." when the
  // build has no key or no feed.
  Result<std::optional<AvailableUpdate>> check() const;
  Result<VerifiedPackage> download(const AvailableUpdate& update) const;
  Status install(const VerifiedPackage& package) const;

 private:
  UpdaterSettings settings_;
};

}  // namespace tarnvik::host::update
