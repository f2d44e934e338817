/*
 * Maps the plugin's operation names to steps of a shared State and runs each step as a task on the
 * executor. State carries the result of one call to the next: check stores the release, download
 * fetches that release and stores its verified package, and install takes the package out. The
 * mutex guards those two stored values and is released during network and disk work. Each step
 * answers its responder once, with a result or an error text.
 */
#include "host_core/update/update_plugin.hpp"

#include <mutex>
#include <optional>

#include <boost/asio/post.hpp>

namespace tarnvik::host::update {

namespace {

constexpr std::string_view kNoUpdate = "No update is available";
constexpr std::string_view kNotDownloaded = "No update has been downloaded";

// A missing date or note text becomes an explicit null, so the page finds the same four keys each
// time.
nlohmann::json describe(const AvailableUpdate& u) {
  return {{"version", u.version},
          {"currentVersion", u.current_version},
          {"date", u.pub_date ? nlohmann::json(*u.pub_date) : nlohmann::json(nullptr)},
          {"body", u.notes ? nlohmann::json(*u.notes) : nlohmann::json(nullptr)}};
}

// Shared by the plugin and its running tasks.
class State {
 public:
  explicit State(UpdaterSettings settings) : updater_(std::move(settings)) {}

  // A failed check returns before the lock, so the release and package from earlier calls stay
  // usable.
  void check(command::Responder& responder) {
    auto found = updater_.check();
    if (!found) {
      responder.reject(found.error());
      return;
    }
    {
      std::lock_guard lock(mu_);
      // Also overwrites with nothing when there is no newer release. A later download then answers
      // kNoUpdate, and the block below drops a stored package.
      found_ = *found;
      // A package of another release than the one now on offer is stale.
      if (package_ && (!found_ || package_->version() != found_->version)) package_.reset();
    }
    resolve_json(responder, *found ? describe(**found) : nlohmann::json(nullptr));
  }

  void download(command::Responder& responder) {
    if (auto status = fetch_package(); !status) {
      responder.reject(status.error());
      return;
    }
    resolve_json(responder, nullptr);
  }

  void install(command::Responder& responder) {
    if (auto status = install_package(); !status) {
      responder.reject(status.error());
      return;
    }
    resolve_json(responder, nullptr);
  }

  void download_and_install(command::Responder& responder) {
    Status status = fetch_package();
    if (status) status = install_package();
    if (!status) {
      responder.reject(status.error());
      return;
    }
    resolve_json(responder, nullptr);
  }

 private:
  // Works on a copy of the release so that the lock is not held during a transfer that may take
  // minutes. If the download fails, a package stored earlier stays in place.
  Status fetch_package() {
    std::optional<AvailableUpdate> found;
    {
      std::lock_guard lock(mu_);
      found = found_;
    }
    if (!found) return fail(std::string(kNoUpdate));
    auto package = updater_.download(*found);
    if (!package) return package.failure();
    std::lock_guard lock(mu_);
    package_ = std::move(*package);
    return ok_status();
  }

  // Swapping moves the package out under the lock, so two installs cannot both use it. It is gone
  // even when the install fails, and another download is needed before the next try.
  Status install_package() {
    std::optional<VerifiedPackage> package;
    {
      std::lock_guard lock(mu_);
      package.swap(package_);
    }
    if (!package) return fail(std::string(kNotDownloaded));
    return updater_.install(*package);
  }

  // Const and used without the lock: its three steps are const methods, and what changes between
  // calls lives in the two optionals.
  const Updater updater_;
  std::mutex mu_;
  std::optional<AvailableUpdate> found_;
  std::optional<VerifiedPackage> package_;
};

class UpdatePlugin final : public Plugin {
 public:
  UpdatePlugin(UpdaterSettings settings, boost::asio::any_io_executor executor)
      : state_(std::make_shared<State>(std::move(settings))), executor_(std::move(executor)) {}

  std::string_view name() const override { return "updater"; }

  bool handle(PluginCall& call) override {
    using Step = void (State::*)(command::Responder&);
    // Picked before anything is moved out of call, so an unknown operation returns false with its
    // responder untouched.
    Step step = nullptr;
    if (call.operation == "check") {
      step = &State::check;
    } else if (call.operation == "download") {
      step = &State::download;
    } else if (call.operation == "install") {
      step = &State::install;
    } else if (call.operation == "download_and_install") {
      step = &State::download_and_install;
    } else {
      return false;
    }
    // Network and disk work stay off the main thread.
    boost::asio::post(executor_, [state = state_, step, responder = std::move(call.responder)]() mutable {
      ((*state).*step)(responder);
    });
    return true;
  }

 private:
  // Each posted task holds its own reference, so State outlives the plugin while a task is still
  // running.
  std::shared_ptr<State> state_;
  boost::asio::any_io_executor executor_;
};

}  // namespace

std::unique_ptr<Plugin> make_update_plugin(UpdaterSettings settings, boost::asio::any_io_executor executor) {
  return std::make_unique<UpdatePlugin>(std::move(settings), std::move(executor));
}

}  // namespace tarnvik::host::update
