// The "updater" plugin's operations over an Updater, each run as a task on
// the given executor and answered from there:
//   check                -> null, or {version, currentVersion, date, body}
//   download             -> null once the found release's package is verified
//   install              -> null once the verified package is in place
//   download_and_install -> both, in one call
// The release found by the last check and the verified package are kept
// between calls; a relaunch (process plugin) then starts the new build.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "host_core/plugin.hpp"
#include "host_core/update/updater.hpp"

namespace tarnvik::host::update {

std::unique_ptr<Plugin> make_update_plugin(UpdaterSettings settings, boost::asio::any_io_executor executor);

}  // namespace tarnvik::host::update
