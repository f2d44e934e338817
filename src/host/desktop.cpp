#include "host/desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "command/invoke.hpp"
#include "command/save_tracker.hpp"
#include "host/asset_scheme.hpp"
#include "host/bridge.hpp"
#include "host/desktop_host.hpp"
#include "host/downloads.hpp"
#include "host/event_pump.hpp"
#include "host/gobject_ptr.hpp"
#include "host/host_context.hpp"
#include "host/main_window.hpp"
#include "host/plugins/plugins.hpp"
#include "host/shell.hpp"
#include "host_core/invoke_args.hpp"
#include "host_core/kv_store.hpp"
#include "host_core/path_guard.hpp"
#include "host_core/permissions.hpp"
#include "host_core/plugin_router.hpp"
#include "host_core/url_policy.hpp"
#include "platform/data_dirs.hpp"
#include "terminal/output_credit.hpp"
#include "platform/process_args.hpp"
#include "tarnvik/build_settings.hpp"

namespace tarnvik::host {

namespace {

constexpr std::string_view kAutomationSwitch = "--automation";

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSaveWaitLimit{5000};
// Between WebKit's measurements of the web process's memory (make_web_context).
constexpr double kMemoryPollSeconds = 300;

// With TARNVIK_TRACE_STARTUP set, start-up stages are timed on stderr.
class StartupTrace {
 public:
  StartupTrace() : on_(std::getenv("TARNVIK_TRACE_STARTUP") != nullptr), start_(Clock::now()) {}
  void mark(const char* stage) const {
    if (!on_) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    std::fprintf(stderr, "tarnvik: %s (%lld ms)\n", stage, static_cast<long long>(ms));
    std::fflush(stderr);
  }

 private:
  bool on_;
  Clock::time_point start_;
};

void print_error(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool has_switch(std::string_view name) {
  for (const auto& arg : platform::process_args()) {
    if (arg == name) return true;
  }
  return false;
}

// One run of the desktop application: everything made for the window and
// torn down with it, on the main thread.
class DesktopRun final : public Shell {
 public:
  DesktopRun(std::unique_ptr<HostContext> context, DesktopApp app, bool automation, const StartupTrace& trace)
      : trace_(trace),
        context_(std::move(context)),
        desktop_(std::move(app)),
        automation_(automation),
        pump_(std::make_shared<EventPump>()),
        runtime_(std::make_shared<command::Runtime>(
            std::max<std::size_t>(8, std::thread::hardware_concurrency()))),
        handle_(std::make_shared<DesktopHost>(pump_), runtime_),
        data_folder_(handle_.app_data_folder()),
        paths_(data_folder_ ? std::vector<std::filesystem::path>{*data_folder_}
                            : std::vector<std::filesystem::path>{}),
        stores_(data_folder_),
        router_(context_->permissions),
        scheme_(context_->assets),
        downloads_([this] { return window(); }) {}

  ~DesktopRun() override {
    for (guint id : signal_sources_) {
      if (id != 0) g_source_remove(id);
    }
    bridge_.reset();
    pump_->detach();
    window_.reset();
  }

  int run() {
    make_web_context();
    make_view();
    register_plugins();
    // Loading starts at once (the web process takes longest to come up); no
    // message from the page is handled before the setup below has run,
    // because messages are delivered by the event loop.
    webkit_web_view_load_uri(view_, context_->start_uri.c_str());
    window_ = std::make_unique<MainWindow>(
        context_->window, view_,
        [this](int width, int height) {
          emit("window-resized", {{"width", width}, {"height", height}});
        },
        [this] {
          view_ = nullptr;
          pump_->detach();
          quit(0);
        });
    set_window_icon();
    window_->show();
    trace_.mark("window shown");

    if (desktop_.setup) {
      if (auto setup = desktop_.setup(handle_); !setup) {
        print_error("Failed to set up the application: " + setup.error());
        return 101;
      }
    }
    setup_done_ = true;
    trace_.mark("setup done");

    signal_sources_[0] = g_unix_signal_add(SIGTERM, on_signal, this);
    signal_sources_[1] = g_unix_signal_add(SIGINT, on_signal, this);
    if (!quitting_) gtk_main();

    if (auto saved = stores_.save_all(); !saved) print_error(saved.error());
    // The process ends without finishing the runtime's work: a save of the
    // user's data still under way gets a bounded time to reach the disk.
    if (!command::save_tracker(handle_)->wait_until_idle(kSaveWaitLimit)) {
      print_error("tarnvik: quit with a save still under way after " +
                  std::to_string(kSaveWaitLimit.count()) + " ms; its change may be lost");
    }
    return exit_code_;
  }

  // Shell
  GtkWindow* window() override { return window_ ? window_->window() : nullptr; }
  WebKitWebView* view() override { return view_; }
  const command::AppHandle& app() override { return handle_; }
  PathGuard& paths() override { return paths_; }
  KvStores& stores() override { return stores_; }
  void begin_move_drag() override {
    if (window_) window_->begin_move_drag();
  }
  void quit(int code) override {
    exit_code_ = code;
    if (!quitting_) {
      quitting_ = true;
      if (gtk_main_level() > 0) gtk_main_quit();
    }
  }
  void emit(std::string_view event, const nlohmann::json& payload) override { handle_.emit(event, payload); }

 private:
  void make_web_context() {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (data_folder_) {
      const auto base = *data_folder_ / "webview";
      const auto cache = base / "cache";
      const auto stored = base / "data";
      if (platform::create_private_dirs(stored) && platform::create_private_dirs(cache)) {
        data.reset(webkit_website_data_manager_new("base-data-directory", stored.c_str(),
                                                   "base-cache-directory", cache.c_str(), nullptr));
      }
    }
    if (!data) {
      print_error("Web data is kept for this run only: the app's data folder is not available");
      data.reset(webkit_website_data_manager_new_ephemeral());
    }
    // WebKit measures the web process's memory by reading all of
    // /proc/self/smaps, every 30 s by default: 20 ms and more each time (the
    // larger the page the more), several times all the rest an idle window
    // costs. The system's memory pressure still reaches the page at once;
    // only a page growing past its own limit is trimmed up to minutes later.
    const std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>
        memory(webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
    webkit_memory_pressure_settings_set_poll_interval(memory.get(), kMemoryPollSeconds);
    web_context_.reset(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", memory.get(), nullptr)));
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    scheme_.install(web_context_.get());
    downloads_.install(web_context_.get());
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  void make_view() {
    content_.reset(webkit_user_content_manager_new());
    Bridge::install(content_.get());
    // The interface is flat panels and text, painted well by the CPU. Composited,
    // WebKit renders through GL, which without a GPU means Mesa's software
    // rasteriser: a thread per core busy through a terminal flood and about
    // 150 MiB more in the web process with ten filled tabs.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras",
        std::getenv("TARNVIK_DEVTOOLS") != nullptr ? TRUE : FALSE, "enable-write-console-messages-to-stdout",
        std::getenv("TARNVIK_CONSOLE") != nullptr ? TRUE : FALSE, "enable-back-forward-navigation-gestures",
        FALSE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_.get(), "settings", settings,
                                         "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    pump_->attach(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    BridgeHandlers handlers;
    handlers.invoke = [this](std::string command, std::string args, command::Responder responder) {
      invoke(std::move(command), args, std::move(responder));
    };
    // The page hands back what its terminal has parsed, in string length.
    handlers.ack = [this](std::string_view session, std::size_t units) {
      terminal::output_credit(handle_)->grant(std::string(session), units);
    };
    handlers.ready = [this] {
      if (!ready_reported_) trace_.mark("page ready");
      ready_reported_ = true;
      pump_->set_ready(true);
    };
    bridge_ = std::make_unique<Bridge>(view_, content_.get(), std::move(handlers));
  }

  // The interface's own icon, when it carries one.
  void set_window_icon() {
    const EmbeddedAsset* icon = context_->assets.find("/icon.png");
    if (icon == nullptr) return;
    auto bytes = context_->assets.contents(*icon);
    if (!bytes) return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    const auto* data = reinterpret_cast<const guchar*>((*bytes)->data());
    const bool written = gdk_pixbuf_loader_write(loader.get(), data, (*bytes)->size(), nullptr);
    // Closed in every case: a loader must not be finalised open.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed) return;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      gtk_window_set_icon(window_->window(), pixbuf);
    }
  }

  void register_plugins() {
    router_.add(make_opener_plugin(*this));
    router_.add(make_fs_plugin(*this));
    router_.add(make_store_plugin(*this));
    router_.add(make_dialog_plugin(*this));
    router_.add(make_clipboard_plugin(*this));
    router_.add(make_notification_plugin(*this));
    router_.add(make_process_plugin(*this));
    router_.add(make_updater_plugin(*this));
    router_.add(make_secret_plugin(*this));
    router_.add(make_window_plugin(*this));
    router_.add(make_app_plugin(*this));
#ifdef TARNVIK_E2E_PAGES
    router_.add(make_e2e_plugin(*this));
#endif
  }

  void invoke(std::string command, const std::string& args_text, command::Responder responder) {
    if (!setup_done_) {
      responder.reject("The application is still starting");
      return;
    }
    auto args = parse_invoke_args(args_text);
    if (!args) {
      responder.reject(args.error());
      return;
    }
    std::string_view plugin, operation;
    if (split_plugin_command(command, plugin, operation)) {
      const std::string p(plugin), o(operation);
      router_.route(p, o, std::move(command), std::move(*args), std::move(responder));
      return;
    }
    const std::string name = command;
    command::InvokeRequest request{std::move(command), std::move(*args), std::move(responder)};
    if (!desktop_.invoke || !desktop_.invoke(handle_, request)) {
      request.responder.reject(command::command_not_found(name));
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    // The page's own blob: data (a link with a download attribute) is saved
    // as a file, never shown in place of the app.
    constexpr std::string_view kOwnBlob = "blob:app://localhost/";
    if (target.substr(0, kOwnBlob.size()) == kOwnBlob &&
        type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    const Navigation where = classify_navigation(target);
    if (where == Navigation::App && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (where == Navigation::External) launch_external(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document: events wait until its bridge says it is ready.
    if (event == WEBKIT_LOAD_STARTED) static_cast<DesktopRun*>(data)->pump_->set_ready(false);
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<DesktopRun*>(data);
    self->pump_->set_ready(false);
    print_error(std::string("The web page process ended (") +
                (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash") +
                "); reloading");
    webkit_web_view_reload(view);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(command::kProductName).c_str());
    int major = 0, minor = 0, micro = 0;
    std::sscanf(build_settings::kProductVersion, "%d.%d.%d", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                        static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    // The one window is the browsing context the driver controls.
    return static_cast<DesktopRun*>(data)->view_;
  }

  static gboolean on_signal(gpointer data) {
    static_cast<DesktopRun*>(data)->quit(0);
    return G_SOURCE_CONTINUE;
  }

  const StartupTrace& trace_;
  std::unique_ptr<HostContext> context_;
  DesktopApp desktop_;
  const bool automation_;
  std::shared_ptr<EventPump> pump_;
  std::shared_ptr<command::Runtime> runtime_;
  command::AppHandle handle_;
  Result<std::filesystem::path> data_folder_;
  PathGuard paths_;
  KvStores stores_;
  PluginRouter router_;
  AssetScheme scheme_;
  Downloads downloads_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Bridge> bridge_;
  std::array<guint, 2> signal_sources_{};
  int exit_code_ = 0;
  bool quitting_ = false;
  bool setup_done_ = false;
  bool ready_reported_ = false;
};

}  // namespace

int run_desktop(DesktopApp app) {
  const StartupTrace trace;
  auto context = build_context();
  if (!context) {
    print_error(context.error());
    return 101;
  }
  g_set_prgname("tarnvik");
  g_set_application_name(std::string(command::kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    print_error("Failed to run the application: cannot open the display");
    return 101;
  }
  trace.mark("display open");
  // A steady caret. WebKit blinks a focused field's caret from its rendering
  // loop, which then runs at display rate: about 1 % of a core while any field
  // has focus, the terminal's hidden input included. Blinking switched off is
  // worse, the loop then renders every frame once a field takes focus; a blink
  // this slow (once in 12 days) leaves it asleep. Set before the first web view.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", G_MAXINT, nullptr);
  const bool automation = has_switch(kAutomationSwitch);
  int code = 0;
  {
    DesktopRun run(std::move(*context), std::move(app), automation, trace);
    code = run.run();
  }
  return code;
}

}  // namespace tarnvik::host
