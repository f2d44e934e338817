/*
 * Builds the allow list and takes apart the command names that are checked against it. `product`
 * copies the table's plugin and operation names into a set of string pairs. `allows` looks up the
 * exact pair, so there are no wildcards and a plugin name alone grants nothing. A command has to
 * go through `split_plugin_command` before the lookup, because the pair is the key.
 */
#include "host_core/permissions.hpp"

#include <initializer_list>

namespace tarnvik::host {

namespace {

// Refers to names stored elsewhere and owns none of them; `allow` makes the owned copies.
struct Family {
  std::string_view plugin;
  std::initializer_list<std::string_view> operations;
};

// What the interface and the platform's own script layer may call. Menu and
// tray operations are absent: this host has neither.
const std::initializer_list<Family> kProductFamilies = {
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "theme",
      "title",
      "minimize",
      "toggle_maximize",
      "internal_toggle_maximize",
      "unmaximize",
      "close",
      "start_dragging"}},
    {"notification",
     {"notify", "show", "batch", "cancel", "check_permissions", "is_permission_granted", "permission_state",
      "request_permission", "create_channel", "delete_channel", "list_channels", "get_active", "get_pending",
      "remove_active", "register_action_types", "register_listener"}},
    {"store",
     {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys", "values", "entries",
      "length", "reload", "save"}},
    {"fs",
     {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "write_text_file"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"app",
     {"bundle_type", "identifier", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "name"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"dialog", {"message", "open", "save"}},
    {"clipboard", {"read_text", "write_text"}},
    {"secret", {"get", "set", "delete"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
};

}  // namespace

PermissionList PermissionList::product() {
  PermissionList list;
  for (const auto& family : kProductFamilies) {
    for (auto op : family.operations) list.allow(family.plugin, op);
  }
#ifdef TARNVIK_E2E_PAGES
  // These two operations are listed only in a build that defines the macro; elsewhere the product
  // list refuses them.
  for (auto op : {"echo", "emit"}) list.allow("e2e", op);
#endif
  return list;
}

// Adding a pair twice leaves one entry, so `size` counts distinct operations.
void PermissionList::allow(std::string_view plugin, std::string_view operation) {
  allowed_.emplace(std::string(plugin), std::string(operation));
}

bool PermissionList::allows(std::string_view plugin, std::string_view operation) const {
  // The set's keys own their text, so the views are copied into a temporary pair for the lookup.
  return allowed_.find(std::pair<std::string, std::string>(plugin, operation)) != allowed_.end();
}

std::string not_allowed(std::string_view plugin, std::string_view operation) {
  return std::string(plugin) + "." + std::string(operation) + " not allowed";
}

// The outputs are views into `command` and must not outlive its text; on false they are left as
// they were. `plugin:fs|read_file` gives `fs` and `read_file`.
bool split_plugin_command(std::string_view command, std::string_view& plugin, std::string_view& operation) {
  constexpr std::string_view kPrefix = "plugin:";
  // `substr` clamps the length, so a command shorter than the prefix just compares unequal.
  if (command.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = command.substr(kPrefix.size());
  // The first bar splits: `plugin:a|b|c` gives `a` and `b|c`. Empty parts still count as a split.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  plugin = rest.substr(0, bar);
  operation = rest.substr(bar + 1);
  return true;
}

}  // namespace tarnvik::host
