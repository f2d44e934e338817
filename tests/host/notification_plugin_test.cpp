// The notification plugin against a notification service of the test's own,
// on a private session bus.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "host/plugins/plugins.hpp"
#include "support/test_host.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarnvik::host;
using tarnvik::command::Reply;
using tarnvik::command::Responder;

constexpr auto kWait = 5s;  // bound on waits for the service

// A dbus-daemon of the test's own, stopped by its pid.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // Its notes (an fd limit it may not raise as root in a container) are noise here.
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(out[1]);
    // The daemon prints its address once it listens.
    std::string text;
    pollfd ready{out[0], POLLIN, 0};
    char buf[512];
    while (pid_ > 0 && text.find('\n') == std::string::npos && ::poll(&ready, 1, 5000) > 0) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (const auto nl = text.find('\n'); nl != std::string::npos) {
      address_ = text.substr(0, nl);
    } else {
      error_ = "dbus-daemon did not start";
    }
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string error_;
};

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="GetCapabilities">
      <arg name="caps" type="as" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// org.freedesktop.Notifications on its own connection, thread and main
// context. Records each Notify; while holding, leaves them unanswered as a
// hung service does.
class NotificationService {
 public:
  struct Seen {
    std::vector<std::pair<std::string, std::string>> shown;  // summary, body
    std::size_t unanswered = 0;
  };

  explicit NotificationService(const std::string& address) {
    GError* error = nullptr;
    // Method calls are dispatched in the context current at registration.
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ != nullptr) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      GDBusInterfaceVTable vtable{};
      vtable.method_call = &NotificationService::on_call;
      registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                        node->interfaces[0], &vtable, this, nullptr, &error);
      g_dbus_node_info_unref(node);
    }
    if (registration_ != 0) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (reply != nullptr) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        owned_ = code == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    g_main_context_pop_thread_default(context_);
    if (error != nullptr) {
      error_ = error->message;
      g_error_free(error);
    }
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~NotificationService() {
    answer_all();
    // Quit from inside the loop: a quit before it runs would be lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  bool ready() const { return owned_; }
  const std::string& error() const { return error_; }

  void hold() {
    std::lock_guard lock(mu_);
    holding_ = true;
  }
  // Answers the held calls and stops holding.
  void answer_all() {
    std::vector<GDBusMethodInvocation*> held;
    {
      std::lock_guard lock(mu_);
      holding_ = false;
      held.swap(held_);
      seen_.unanswered = 0;
    }
    for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  }
  void reset() {
    answer_all();
    std::lock_guard lock(mu_);
    seen_ = {};
  }
  // What the service has seen once `done` holds of it, or after `bound`.
  template <class Pred>
  Seen seen_when(Pred done, std::chrono::milliseconds bound = kWait) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, bound, [&] { return done(seen_); });
    return seen_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<NotificationService*>(self)->handle(method, params, invocation);
  }
  void handle(std::string_view method, GVariant* params, GDBusMethodInvocation* invocation) {
    if (method == "GetCapabilities") {
      const gchar* caps[] = {"body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
      return;
    }
    if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "test", "tarnvik", "1", "1.2"));
      return;
    }
    // Notify: the interface has no other method.
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    std::unique_lock lock(mu_);
    seen_.shown.emplace_back(summary, body);
    changed_.notify_all();
    if (holding_) {
      held_.push_back(invocation);
      ++seen_.unanswered;
      return;
    }
    const auto id = static_cast<guint32>(seen_.shown.size());
    lock.unlock();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  std::string error_;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::vector<GDBusMethodInvocation*> held_;
  Seen seen_;
};

// One bus and service for the whole process: GIO keeps a single session bus
// connection and libnotify a single proxy on it, made on first use.
class Session {
 public:
  Session() {
    if (!bus_.error().empty()) {
      error_ = bus_.error();
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // The connection libnotify will share; it would end the process when the
    // bus stops at exit.
    client_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (client_ != nullptr) g_dbus_connection_set_exit_on_close(client_, FALSE);
    service_.emplace(bus_.address());
    if (!service_->ready()) error_ = "no notification service: " + service_->error();
  }
  ~Session() {
    service_.reset();
    if (client_ != nullptr) g_object_unref(client_);
  }

  const std::string& error() const { return error_; }
  NotificationService& service() { return *service_; }

 private:
  PrivateBus bus_;
  GDBusConnection* client_ = nullptr;
  std::optional<NotificationService> service_;
  std::string error_;
};

Session& session() {
  static Session s;
  return s;
}

// The notification plugin only asks for the runtime.
class AppShell final : public Shell {
 public:
  explicit AppShell(const tarnvik::command::AppHandle& app) : app_(app) {}
  GtkWindow* window() override { return nullptr; }
  WebKitWebView* view() override { return nullptr; }
  const tarnvik::command::AppHandle& app() override { return app_; }
  PathGuard& paths() override { std::abort(); }
  KvStores& stores() override { std::abort(); }
  void begin_move_drag() override {}
  void quit(int) override {}
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  const tarnvik::command::AppHandle& app_;
};

class NotificationPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session().error(), "");
    service().reset();
  }
  void TearDown() override {
    // Queued calls then go through at once, and the runtime can be joined.
    service().answer_all();
    app_.close();
  }
  static NotificationService& service() { return session().service(); }

  // The page's answer, which must come before the service is asked.
  Reply notify(const std::string& title, const std::string& body) {
    std::optional<Reply> reply;
    PluginCall call{"notify", PluginArgs("plugin:notification|notify", {{"title", title}, {"body", body}}),
                    Responder([&reply](Reply r) { reply = std::move(r); })};
    EXPECT_TRUE(plugin_->handle(call));
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Reply{});
  }

  // One worker: a notification held there would stall every command.
  tarnvik::command::AppHandle app_{std::make_shared<tarnvik::testing::TestHost>(""),
                                   std::make_shared<tarnvik::command::Runtime>(1)};
  AppShell shell_{app_};
  std::unique_ptr<Plugin> plugin_ = make_notification_plugin(shell_);
};

// The service reads the body as markup.
TEST_F(NotificationPluginTest, TheBodyReachesTheServiceEscaped) {
  const Reply reply = notify("Connected", "Connected to a & <b>b</b>");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  const auto seen = service().seen_when([](const auto& s) { return !s.shown.empty(); });
  ASSERT_EQ(seen.shown.size(), 1u);
  EXPECT_EQ(seen.shown[0].first, "Connected");
  EXPECT_EQ(seen.shown[0].second, "Connected to a &amp; &lt;b&gt;b&lt;/b&gt;");
}

TEST_F(NotificationPluginTest, AHungServiceHoldsNeitherThePageNorTheCommandPool) {
  service().hold();
  constexpr std::size_t kCalls = 10;
  for (std::size_t i = 0; i < kCalls; ++i) {
    const Reply reply = notify("Connected", "host " + std::to_string(i));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "null");
  }
  // A call is now waiting on the service.
  ASSERT_EQ(service().seen_when([](const auto& s) { return s.unanswered > 0; }).unanswered, 1u);

  auto ran = std::make_shared<std::promise<void>>();
  boost::asio::post(app_.executor(), [ran] { ran->set_value(); });
  EXPECT_TRUE(ran->get_future().wait_for(1s) == std::future_status::ready) << "the command pool is held";
  // One at a time: the others wait their turn rather than each holding a thread.
  EXPECT_EQ(service().seen_when([](const auto& s) { return s.unanswered > 1; }, 200ms).unanswered, 1u);

  service().answer_all();
  const auto seen = service().seen_when([](const auto& s) { return s.shown.size() >= kCalls; });
  EXPECT_EQ(seen.shown.size(), kCalls);
}

}  // namespace
