// An AppHost for in-process tests: events are recorded, the data folder is a
// given path and the machine id comes from given files.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "command/app_handle.hpp"

namespace tarnvik::testing {

class TestHost final : public command::AppHost {
 public:
  explicit TestHost(std::filesystem::path data_folder,
                    std::vector<std::filesystem::path> machine_id_sources = {})
      : data_folder_(std::move(data_folder)), machine_id_sources_(std::move(machine_id_sources)) {}

  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  Result<std::filesystem::path> app_data_folder() const override {
    if (data_folder_.empty()) return fail("no data folder in this test");
    return data_folder_;
  }
  std::vector<std::filesystem::path> machine_id_sources() const override { return machine_id_sources_; }

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::filesystem::path data_folder_;
  std::vector<std::filesystem::path> machine_id_sources_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace tarnvik::testing
