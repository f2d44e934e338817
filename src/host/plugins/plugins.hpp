// The host's plugins, made in the order they are registered.
#pragma once

#include <memory>

#include "host/shell.hpp"
#include "host_core/plugin.hpp"

namespace tarnvik::host {

std::unique_ptr<Plugin> make_opener_plugin(Shell& shell);
std::unique_ptr<Plugin> make_fs_plugin(Shell& shell);
std::unique_ptr<Plugin> make_store_plugin(Shell& shell);
std::unique_ptr<Plugin> make_dialog_plugin(Shell& shell);
std::unique_ptr<Plugin> make_clipboard_plugin(Shell& shell);
std::unique_ptr<Plugin> make_notification_plugin(Shell& shell);
std::unique_ptr<Plugin> make_process_plugin(Shell& shell);
std::unique_ptr<Plugin> make_updater_plugin(Shell& shell);
std::unique_ptr<Plugin> make_secret_plugin(Shell& shell);
// The core families the framework itself provides.
std::unique_ptr<Plugin> make_window_plugin(Shell& shell);
std::unique_ptr<Plugin> make_app_plugin(Shell& shell);
#ifdef TARNVIK_E2E_PAGES
std::unique_ptr<Plugin> make_e2e_plugin(Shell& shell);
#endif

// Opens an address in the user's browser or mail program, without waiting.
void launch_external(std::string_view uri);

}  // namespace tarnvik::host
