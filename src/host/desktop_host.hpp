// AppHost over the desktop window: events go through the EventPump.
#pragma once

#include <memory>

#include "command/app_handle.hpp"
#include "host/event_pump.hpp"

namespace tarnvik::host {

class DesktopHost final : public command::AppHost {
 public:
  explicit DesktopHost(std::shared_ptr<EventPump> pump) : pump_(std::move(pump)) {}

  void emit(std::string_view event, std::string payload_json) override;
  Result<std::filesystem::path> app_data_folder() const override;

 private:
  std::shared_ptr<EventPump> pump_;
};

}  // namespace tarnvik::host
