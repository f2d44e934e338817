/*
 * Prints each event as one JSON line, then counts it by name so that other threads can wait for
 * it. emit takes the writer's lock and the host's own lock one after the other, not nested; the
 * second guards the counts shared with event_count and wait_for_event.
 */
#include "headless_host.hpp"

#include <cstdio>

#include "platform/data_dirs.hpp"
#include "util/utf8.hpp"

namespace tarnvik::invoke {

void LineWriter::write(const std::string& line) {
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void HeadlessHost::emit(std::string_view event, std::string payload_json) {
  std::string line = "{\"event\":";
  line += nlohmann::json(std::string(event)).dump();
  line += ",\"payload\":";
  line += payload_json;
  line += "}";
  out_.write(line);
  if (credit_ != nullptr && event == "terminal-data") {
    // With exceptions off, bad JSON parses to a discarded value that fails is_object, so no credit
    // is granted; a missing key reads as null and fails is_string.
    auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    if (payload.is_object() && payload["session_id"].is_string() && payload["data"].is_string()) {
      credit_->grant(payload["session_id"].get<std::string>(),
                     util::utf16_length(payload["data"].get_ref<const std::string&>()));
    }
  }
  {
    std::lock_guard lock(mu_);
    bool found = false;
    for (auto& [name, n] : counts_) {
      if (name == event) {
        ++n;
        found = true;
        break;
      }
    }
    if (!found) counts_.emplace_back(std::string(event), 1);
  }
  cv_.notify_all();
}

std::size_t HeadlessHost::event_count(const std::string& name) {
  std::lock_guard lock(mu_);
  for (auto& [n, c] : counts_) {
    if (n == name) return c;
  }
  return 0;
}

bool HeadlessHost::wait_for_event(const std::string& name, std::size_t seen,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The count is tested before sleeping, so an event already emitted can satisfy the wait; with
  // seen at 2, the third one does.
  return cv_.wait_for(lock, timeout, [&] {
    for (auto& [n, c] : counts_) {
      if (n == name) return c > seen;
    }
    return false;
  });
}

Result<std::filesystem::path> HeadlessHost::app_data_folder() const {
  return platform::app_data_folder(command::kAppIdentifier);
}

std::vector<std::filesystem::path> HeadlessHost::machine_id_sources() const {
  // An empty list still counts as set and replaces the default.
  if (machine_id_sources_) return *machine_id_sources_;
  return AppHost::machine_id_sources();
}

}  // namespace tarnvik::invoke
