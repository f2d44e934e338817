// The opener plugin against a desktop of the test's own, whose program
// lists are empty folders: nothing there can open a web address.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "host/plugins/plugins.hpp"
#include "test_dir.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarnvik::host;
using tarnvik::command::Reply;
using tarnvik::command::Responder;

// The opener needs nothing of the shell.
class BareShell final : public Shell {
 public:
  GtkWindow* window() override { return nullptr; }
  WebKitWebView* view() override { return nullptr; }
  const tarnvik::command::AppHandle& app() override { std::abort(); }
  PathGuard& paths() override { std::abort(); }
  KvStores& stores() override { std::abort(); }
  void begin_move_drag() override {}
  void quit(int) override {}
  void emit(std::string_view, const nlohmann::json&) override {}
};

// The launch answers from the main context: run it until the reply comes.
std::optional<Reply> open_url(Plugin& plugin, const std::string& url) {
  std::optional<Reply> reply;
  PluginCall call{"open_url", PluginArgs("plugin:opener|open_url", {{"url", url}}),
                  Responder([&reply](Reply r) { reply = std::move(r); })};
  EXPECT_TRUE(plugin.handle(call));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!reply && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return reply;
}

TEST(OpenerPlugin, AnAddressNoProgramTakesIsAFailureThatSaysSo) {
  TestDir dir;
  // GIO reads these once, at its first lookup; no other test of this binary looks up programs.
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
    ::setenv(name, dir.path.c_str(), 1);
  }
  BareShell shell;
  auto plugin = make_opener_plugin(shell);
  const auto reply = open_url(*plugin, "https://accounts.example.com/auth?x=1");
  ASSERT_TRUE(reply.has_value()) << "no answer";
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->json.rfind("\"Failed to open https://accounts.example.com/auth?x=1: ", 0), 0u)
      << reply->json;
}

}  // namespace
