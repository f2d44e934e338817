// AppHandle: the back end's only view of the running application.
//
// Commands and managers see the state registry, event emission, the path
// resolver and the async runtime through it, and nothing of the window system.
// The desktop host implements AppHost over WebKit; the headless harness
// implements it by printing events. Copies are cheap and share one state.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "command/state_registry.hpp"
#include "util/result.hpp"

namespace tarnvik::command {

inline constexpr std::string_view kAppIdentifier = "com.qorv.tarnvik";
inline constexpr std::string_view kProductName = "Tarnvik";

// What a host (desktop window or headless harness) provides.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Broadcast an event to every listener of the page. Callable from any
  // thread; `payload_json` is compact JSON text. Delivery results are ignored.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The per-user application data folder of the identifier (not created).
  virtual Result<std::filesystem::path> app_data_folder() const = 0;
  // Where the machine's stable id is read from, in order of preference.
  virtual std::vector<std::filesystem::path> machine_id_sources() const;
};

// The multi-threaded runtime that task commands, sessions and listeners run on.
class Runtime {
 public:
  explicit Runtime(std::size_t threads);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  boost::asio::any_io_executor executor();
  // For work that mostly waits on a peer (a connect to a host that does not
  // answer): threads of their own, so that such waits cannot hold every
  // worker of executor() and stall unrelated commands. Started on first use.
  boost::asio::any_io_executor waiting_executor();
  // Wait until all queued work has finished, then end the threads.
  void shutdown();

  static constexpr std::size_t kWaitingThreads = 32;

 private:
  boost::asio::thread_pool pool_;
  std::once_flag waiting_started_;
  std::unique_ptr<boost::asio::thread_pool> waiting_pool_;
};

class AppHandle {
 public:
  AppHandle(std::shared_ptr<AppHost> host, std::shared_ptr<Runtime> runtime);

  StateRegistry& state() const { return shared_->registry; }

  template <class T>
  std::shared_ptr<T> try_state() const {
    return shared_->registry.try_get<T>();
  }

  // Payloads are written as compact JSON; invalid UTF-8 in strings becomes
  // U+FFFD.
  void emit(std::string_view event, const nlohmann::json& payload) const;
  void emit_json(std::string_view event, std::string payload_json) const;

  Result<std::filesystem::path> app_data_folder() const { return shared_->host->app_data_folder(); }
  std::vector<std::filesystem::path> machine_id_sources() const {
    return shared_->host->machine_id_sources();
  }

  boost::asio::any_io_executor executor() const { return shared_->runtime->executor(); }
  boost::asio::any_io_executor waiting_executor() const { return shared_->runtime->waiting_executor(); }
  Runtime& runtime() const { return *shared_->runtime; }

  // The owner's teardown (tests, harness, host after its loop): waits for the
  // runtime's queued work, then releases the managed objects.
  void close() const {
    shared_->runtime->shutdown();
    shared_->registry.clear();
  }

 private:
  struct Shared {
    std::shared_ptr<AppHost> host;
    std::shared_ptr<Runtime> runtime;
    StateRegistry registry;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarnvik::command
