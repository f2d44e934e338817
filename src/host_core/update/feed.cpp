/*
 * Fills the running build's values into a feed address and turns a feed's JSON body into a
 * FeedRelease. Parsing stops at the first bad field and returns its message, so a caller gets
 * either a whole release or an error. The version has to pass parse_version, while the url and the
 * signature are taken as plain text and left for later steps to check.
 */
#include "host_core/update/feed.hpp"

#include <nlohmann/json.hpp>

#include "json/value_parse.hpp"
#include "json/value_read.hpp"

namespace tarnvik::host::update {

namespace {

// An absent key and an explicit null give the same "missing field" error. A value that read_string
// refuses fails with the field's name put in front.
Result<std::string> required_text(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fail(std::string("missing field `") + key + "`");
  auto s = json::read_string(*it);
  if (!s) return fail(std::string("field `") + key + "`: " + s.error());
  return s;
}

// Absent and null both succeed with an empty optional, but a value read_string refuses is still an
// error and fails the whole feed.
Result<std::optional<std::string>> optional_text(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  auto s = json::read_string(*it);
  if (!s) return fail(std::string("field `") + key + "`: " + s.error());
  return std::optional<std::string>(std::move(*s));
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view target, std::string_view arch) {
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"{{current_version}}", current_version}, {"{{target}}", target}, {"{{arch}}", arch}};
  // One pass: a filled-in value is never read as a placeholder itself.
  std::string out;
  std::size_t i = 0;
  while (i < endpoint.size()) {
    bool filled = false;
    for (const auto& [name, value] : fills) {
      // substr clamps at the end of the text, so a placeholder cut short there does not match and
      // is copied out as it stands. With target "linux", "/{{target}}/x" becomes "/linux/x".
      if (endpoint.substr(i, name.size()) == name) {
        out += value;
        i += name.size();
        filled = true;
        break;
      }
    }
    if (!filled) out += endpoint[i++];
  }
  return out;
}

Result<FeedRelease> parse_feed(std::string_view body, std::string_view platform) {
  auto value = json::parse_value(body);
  if (!value) return value.failure();
  if (!value->is_object()) return fail(json::invalid_type(*value, "an object"));
  const nlohmann::json& feed = *value;

  FeedRelease out;
  auto version_text = required_text(feed, "version");
  if (!version_text) return version_text.failure();
  auto version = parse_version(*version_text);
  if (!version) return version.failure();
  out.version = std::move(*version);
  auto notes = optional_text(feed, "notes");
  if (!notes) return notes.failure();
  out.notes = std::move(*notes);
  auto date = optional_text(feed, "pub_date");
  if (!date) return date.failure();
  out.pub_date = std::move(*date);

  // Points into value, which must outlive it. A non-null "platforms" takes over entirely: a
  // top-level "url" is then not used, even when this platform has no entry.
  const nlohmann::json* package = &feed;
  if (const auto platforms = feed.find("platforms"); platforms != feed.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return fail("field `platforms`: " + json::invalid_type(*platforms, "an object"));
    const auto entry = platforms->find(platform);
    if (entry == platforms->end()) return fail("the feed has no package for " + std::string(platform));
    if (!entry->is_object()) {
      return fail("field `platforms." + std::string(platform) +
                  "`: " + json::invalid_type(*entry, "an object"));
    }
    package = &*entry;
  }
  auto url = required_text(*package, "url");
  if (!url) return url.failure();
  out.url = std::move(*url);
  auto signature = required_text(*package, "signature");
  if (!signature) return signature.failure();
  out.signature = std::move(*signature);
  return out;
}

}  // namespace tarnvik::host::update
