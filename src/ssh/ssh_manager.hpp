// SshManager: the table of interactive SSH terminal sessions and the table of
// the OS ids detected for them.
//
// The manager is a cheap handle: copies share the two tables, each behind its
// own lock. The setup step registers one behind an outer lock; commands copy
// it out and work on the copy.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/app_handle.hpp"

namespace tarnvik::ssh {

class SshSession;  // one live terminal session

class SshManager {
 public:
  struct SessionTable {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<SshSession>> sessions;
  };
  struct OsTable {
    std::mutex mu;
    std::unordered_map<std::string, std::string> os_types;  // session id -> OS id
  };

  static SshManager create(app::AppHandle app);

  const app::AppHandle& app() const { return app_; }
  const std::shared_ptr<SessionTable>& sessions() const { return sessions_; }
  const std::shared_ptr<OsTable>& os_types() const { return os_types_; }

 private:
  explicit SshManager(app::AppHandle app);

  app::AppHandle app_;
  std::shared_ptr<SessionTable> sessions_;
  std::shared_ptr<OsTable> os_types_;
};

}  // namespace tarnvik::ssh
