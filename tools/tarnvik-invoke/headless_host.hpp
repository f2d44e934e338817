// An AppHost without a window: events are printed as JSON lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/app_handle.hpp"
#include "terminal/output_credit.hpp"

namespace tarnvik::invoke {

// Serialises whole lines onto stdout from any thread.
class LineWriter {
 public:
  void write(const std::string& line);

 private:
  std::mutex mu_;
};

class HeadlessHost final : public command::AppHost {
 public:
  HeadlessHost(LineWriter& out, std::optional<std::vector<std::filesystem::path>> machine_id_sources)
      : out_(out), machine_id_sources_(std::move(machine_id_sources)) {}

  void emit(std::string_view event, std::string payload_json) override;
  // Printed terminal output counts as consumed at once: the harness has no
  // widget that could fall behind.
  void set_output_credit(std::shared_ptr<terminal::OutputCredit> credit) { credit_ = std::move(credit); }
  Result<std::filesystem::path> app_data_folder() const override;
  std::vector<std::filesystem::path> machine_id_sources() const override;

  // Wait until an event of this name has been emitted (counting from the
  // start of the run) more often than `seen` times, or the deadline passes.
  bool wait_for_event(const std::string& name, std::size_t seen, std::chrono::milliseconds timeout);
  std::size_t event_count(const std::string& name);

 private:
  LineWriter& out_;
  std::shared_ptr<terminal::OutputCredit> credit_;
  std::optional<std::vector<std::filesystem::path>> machine_id_sources_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::size_t>> counts_;
};

}  // namespace tarnvik::invoke
