#include "command/app_handle.hpp"

#include <boost/asio/post.hpp>

#include "json/writer.hpp"
#include "platform/machine_id.hpp"

namespace tarnvik::command {

std::vector<std::filesystem::path> AppHost::machine_id_sources() const {
  return platform::default_machine_id_sources();
}

Runtime::Runtime(std::size_t threads) : pool_(threads) {}

// The pool's own destructor stops it and drops work not yet started.
Runtime::~Runtime() = default;

boost::asio::any_io_executor Runtime::executor() { return pool_.get_executor(); }

boost::asio::any_io_executor Runtime::waiting_executor() {
  std::call_once(waiting_started_,
                 [this] { waiting_pool_ = std::make_unique<boost::asio::thread_pool>(kWaitingThreads); });
  // None after a shutdown that came first: work posted to the stopped main
  // pool is dropped (and its responder rejects).
  return waiting_pool_ ? waiting_pool_->get_executor() : pool_.get_executor();
}

void Runtime::shutdown() {
  pool_.join();
  // Work of the main pool may still have posted waits: they finish too.
  std::call_once(waiting_started_, [] {});
  if (waiting_pool_) waiting_pool_->join();
}

AppHandle::AppHandle(std::shared_ptr<AppHost> host, std::shared_ptr<Runtime> runtime)
    : shared_(std::make_shared<Shared>()) {
  shared_->host = std::move(host);
  shared_->runtime = std::move(runtime);
}

void AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
  emit_json(event, json::json_to_text(payload));
}

void AppHandle::emit_json(std::string_view event, std::string payload_json) const {
  shared_->host->emit(event, std::move(payload_json));
}

}  // namespace tarnvik::command
