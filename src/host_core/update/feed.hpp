// The update feed: its address and the release it announces.
//
// The feed answers 204 when there is nothing to offer, or a JSON object:
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "url": "https://.../tarnvik", "signature": "<base64 of the .sig file>"}
// where "url" and "signature" may instead sit per platform under
//   "platforms": {"linux-x86_64": {"url": ..., "signature": ...}, ...}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host_core/update/version.hpp"
#include "util/result.hpp"

namespace tarnvik::host::update {

struct FeedRelease {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  // Base64 of the minisign signature file of the package.
  std::string signature;
};

// The endpoint with "{{current_version}}", "{{target}}" and "{{arch}}"
// filled in wherever they occur.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view target, std::string_view arch);

// The release in a feed's JSON body, its package chosen for `platform`
// ("linux-x86_64") when the feed lists packages per platform.
Result<FeedRelease> parse_feed(std::string_view body, std::string_view platform);

}  // namespace tarnvik::host::update
