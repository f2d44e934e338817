// Plugin routing: the permission list decides before any plugin runs.
#include <gtest/gtest.h>

#include <optional>

#include "host_core/permissions.hpp"
#include "host_core/plugin_router.hpp"

namespace {

using namespace tarnvik::host;
using tarnvik::command::Reply;
using tarnvik::command::Responder;

// Knows a single operation, so one plugin can show all three outcomes: an answer, a rejection and
// an operation it declines.
class FakeFs final : public Plugin {
 public:
  // Counts each arrival at `handle`, declined operations included, which shows whether the router
  // let a call through.
  int calls = 0;
  std::string_view name() const override { return "fs"; }
  bool handle(PluginCall& call) override {
    ++calls;
    // Returning false leaves the responder unused; the router then has to send the "not supported"
    // reply itself.
    if (call.operation != "exists") return false;
    auto path = call.args.text("path");
    // The error text comes from the argument reader and already names the key and the full
    // command; the last case of the routing test expects it word for word.
    if (!path) {
      call.responder.reject(path.error());
    } else {
      resolve_json(call.responder, *path == "/yes");
    }
    // True means the call has been answered, and a rejection counts as an answer too.
    return true;
  }
};

struct Outcome {
  std::optional<Reply> reply;
  // A second reply would simply overwrite `reply`, so only this counter can reveal a call answered
  // twice.
  int answers = 0;
};

// The responder keeps a reference to `out`, so the `Outcome` must outlive every use of it.
Responder capture(Outcome& out) {
  return Responder([&out](Reply r) {
    out.reply = std::move(r);
    ++out.answers;
  });
}

TEST(PluginRouter, RefusesWhatIsNotListedAndAnswersEveryCallOnce) {
  PluginRouter router(PermissionList::product());
  auto fs = std::make_unique<FakeFs>();
  // Taken before the move, because the router owns the plugin afterwards; the pointer stays valid
  // only as long as `router` does.
  FakeFs* fake = fs.get();
  router.add(std::move(fs));

  // The permission list is asked first, so `fs.remove` and `shell.execute` are "not allowed".
  // `window.minimize` passes the list but no window plugin was added, and it gets the same "not
  // supported" reply as `fs.read_dir`, which the plugin declines.
  struct Case {
    const char* plugin;
    const char* op;
    nlohmann::json args;
    bool ok;
    const char* json;
  } cases[] = {
      {"fs", "exists", {{"path", "/yes"}}, true, "true"},
      {"fs", "remove", {{"path", "/yes"}}, false, "\"fs.remove not allowed\""},
      {"fs", "read_dir", {{"path", "/"}}, false, "\"fs.read_dir is not supported by this host\""},
      {"shell", "execute", {}, false, "\"shell.execute not allowed\""},
      {"window", "minimize", {}, false, "\"window.minimize is not supported by this host\""},
      {"fs",
       "exists",
       {},
       false,
       "\"invalid args `path` for command `plugin:fs|exists`: command plugin:fs|exists missing required "
       "key path\""},
  };
  for (const auto& c : cases) {
    Outcome out;
    router.route(c.plugin, c.op, std::string("plugin:") + c.plugin + "|" + c.op, c.args, capture(out));
    // Stops the test when no reply came, since the next lines dereference `out.reply`.
    ASSERT_EQ(out.answers, 1) << c.plugin << "." << c.op;
    EXPECT_EQ(out.reply->ok, c.ok) << c.plugin << "." << c.op;
    EXPECT_EQ(out.reply->json, c.json) << c.plugin << "." << c.op;
  }
  // The three are `exists` with a path, `read_dir`, and `exists` without a path.
  EXPECT_EQ(fake->calls, 3);  // refused operations never reached the plugin
}

TEST(PluginRouter, SplitsPluginCommands) {
  std::string_view plugin, op;
  ASSERT_TRUE(split_plugin_command("plugin:store|set", plugin, op));
  EXPECT_EQ(plugin, "store");
  EXPECT_EQ(op, "set");
  EXPECT_FALSE(split_plugin_command("get_device_user_id", plugin, op));
  // The prefix alone does not make a plugin command; without the `|` there is no operation to
  // split off.
  EXPECT_FALSE(split_plugin_command("plugin:store", plugin, op));
}

TEST(Permissions, ProductListHasTheInterfaceOperations) {
  auto list = PermissionList::product();
  for (auto [p, o] : std::initializer_list<std::pair<const char*, const char*>>{{"window", "start_dragging"},
                                                                                {"window", "is_maximized"},
                                                                                {"store", "save"},
                                                                                {"dialog", "open"},
                                                                                {"fs", "write_text_file"},
                                                                                {"clipboard", "read_text"},
                                                                                {"opener", "open_url"},
                                                                                {"notification", "notify"},
                                                                                {"process", "restart"},
                                                                                {"updater", "check"},
                                                                                {"app", "version"}}) {
    EXPECT_TRUE(list.allows(p, o)) << p << "." << o;
  }
  // Permission goes by the exact operation: `write_text_file` is listed, yet `write_file` of the
  // same plugin is not.
  EXPECT_FALSE(list.allows("fs", "remove"));
  EXPECT_FALSE(list.allows("fs", "write_file"));
  EXPECT_FALSE(list.allows("shell", "open"));
}

}  // namespace

#include "host_core/invoke_args.hpp"

namespace {

TEST(InvokeArgs, PageTextBecomesAValueOrAClearError) {
  auto ok = tarnvik::host::parse_invoke_args(R"({"sessionId":"s","cols":80,"nested":{"a":[1,2]}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["cols"], 80);
  auto bad = tarnvik::host::parse_invoke_args("{\"a\":");
  ASSERT_FALSE(bad);
  // Position 0 pins the message to the start of the error; whatever follows the prefix is left
  // open.
  EXPECT_EQ(bad.error().rfind("Failed to read the command arguments: ", 0), 0u);
}

}  // namespace
