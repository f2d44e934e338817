// The terminal commands through the real command table (tarnvik-invoke):
// argument reading, defaults and the event texts as the page receives them.
#include <gtest/gtest.h>

#include <functional>

#include "invoke_driver.hpp"
#include "peers/peers.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::testing {
namespace {

// Drives the terminal commands by name and JSON arguments and checks each reply, `ok` or `err`,
// with its exact text, plus the events that follow. Each test builds an InvokeDriver on the
// fixture's environment and data folder, connects if it needs a live shell, and passes the
// returned session id to the later calls. Replies come back from the call itself, while output and
// the end of a session arrive as events and have to be waited for. The order of calls matters: a
// session's end is awaited before the tests check how its id is answered afterwards.
class TerminalInvokeTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    auto e = base_env(data_.path());
    // The local shell's home: empty, so no startup file of the user's runs.
    e["HOME"] = home_.path().string();
    e["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client";
    e["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-secret";
    return e;
  }
  // Local and SSH sessions both end with this event name, and its payload is the bare id as a JSON
  // string, not an object. Tests bind `id` first with std::bind_front, which leaves the (name,
  // payload) predicate that wait_for takes.
  static bool is_disconnect_of(const std::string& id, const std::string& name,
                               const nlohmann::json& payload) {
    return name == "ssh-disconnected" && payload == id;
  }

  // Fixture members outlive the test body, so both folders still exist when the driver, a local
  // there, is destroyed.
  TempDir data_;
  TempDir home_;
};

TEST_F(TerminalInvokeTest, LocalShellCommands) {
  InvokeDriver invoke(TARNVIK_INVOKE_PATH, env(), data_.path().string());
  // A u16 ends at 65535, so 70000 is refused while the arguments are read. `value("err", "")`
  // turns an unexpected success into a failed comparison instead of an exception.
  auto rejected = invoke.call("local_connect", {{"cols", 70000}});
  EXPECT_EQ(rejected.value("err", ""),
            "invalid args `cols` for command `local_connect`: invalid value: integer `70000`, expected u16");
  rejected = invoke.call("local_connect", {{"rows", -1}});
  EXPECT_EQ(rejected.value("err", ""),
            "invalid args `rows` for command `local_connect`: invalid value: integer `-1`, expected u16");

  // With no arguments the size falls back to 80 columns and 24 rows, which the stty check below
  // confirms.
  auto connected = invoke.call("local_connect", nlohmann::json::object());
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  const std::string id = connected["ok"];
  // Both spellings of the id are sent at once, and the extra key must not make the call fail. The
  // terminal may echo the typed command, but that holds `$(stty size)` unexpanded, so only the
  // shell's own result can match the awaited text.
  ASSERT_TRUE(invoke
                  .call("local_send_data",
                        {{"sessionId", id}, {"session_id", id}, {"data", "echo \"[[$(stty size)]]\"\n"}})
                  .contains("ok"));
  EXPECT_TRUE(invoke.wait_output(id, "[[24 80]]")) << invoke.output_of(id);
  // stty prints rows before columns, so 90 columns by 20 rows is awaited as "20 90".
  EXPECT_EQ(invoke.call("local_resize_pty", {{"sessionId", id}, {"cols", 90}, {"rows", 20}}).at("ok"),
            nullptr);
  ASSERT_TRUE(invoke.call("local_send_data", {{"sessionId", id}, {"data", "echo \"[[$(stty size)]]\"\n"}})
                  .contains("ok"));
  EXPECT_TRUE(invoke.wait_output(id, "[[20 90]]")) << invoke.output_of(id);

  EXPECT_EQ(
      invoke.call("local_resize_pty", {{"sessionId", "nope"}, {"cols", 90}, {"rows", 20}}).value("err", ""),
      "Local session not found: nope");
  // The fallback "x" differs from null, so a reply without `ok` fails here rather than passing as
  // an empty success.
  EXPECT_EQ(invoke.call("local_disconnect", {{"sessionId", id}}).value("ok", nlohmann::json("x")), nullptr);
  EXPECT_TRUE(invoke.wait_for(std::bind_front(is_disconnect_of, id)));
  EXPECT_EQ(invoke.call("local_send_data", {{"sessionId", id}, {"data", "x"}}).value("err", ""),
            "Local session not found: " + id);
}

// The commands both kinds share are written once from each kind's traits:
// each keeps its own argument widths, texts for unknown ids and the order
// in which argument errors are reported.
TEST_F(TerminalInvokeTest, SharedCommandsKeepEachKindsWidthsAndTexts) {
  // SSH sizes are u32: 70000 passes and the call gets as far as the unknown id, while 5000000000
  // exceeds 4294967295 and is refused. The local case with both a missing sessionId and a bad
  // `cols` pins that sessionId is reported first.
  struct Case {
    const char* command;
    nlohmann::json args;
    nlohmann::json answer;  // {"ok": ...} or {"err": ...}
  } cases[] = {
      {"local_resize_pty",
       {{"sessionId", "X"}, {"cols", 70000}, {"rows", 1}},
       {{"err",
         "invalid args `cols` for command `local_resize_pty`: invalid value: integer `70000`, expected "
         "u16"}}},
      {"ssh_resize_pty",
       {{"sessionId", "X"}, {"cols", 70000}, {"rows", 70000}},
       {{"err", "SSH session not found: X"}}},
      {"ssh_resize_pty",
       {{"sessionId", "X"}, {"cols", 1}, {"rows", 5000000000LL}},
       {{"err",
         "invalid args `rows` for command `ssh_resize_pty`: invalid value: integer `5000000000`, expected "
         "u32"}}},
      {"local_resize_pty",
       {{"cols", 70000}},
       {{"err",
         "invalid args `sessionId` for command `local_resize_pty`: command local_resize_pty missing required "
         "key sessionId"}}},
      {"ssh_send_data",
       {{"sessionId", "X"}},
       {{"err",
         "invalid args `data` for command `ssh_send_data`: command ssh_send_data missing required key "
         "data"}}},
      {"local_send_data", {{"sessionId", "X"}, {"data", "a"}}, {{"err", "Local session not found: X"}}},
      {"ssh_send_data", {{"sessionId", "X"}, {"data", "a"}}, {{"err", "Session not found: X"}}},
      {"local_disconnect", {{"sessionId", "X"}}, {{"ok", nullptr}}},
      {"ssh_disconnect", {{"sessionId", "X"}}, {{"err", "Session not found: X"}}},
  };
  InvokeDriver invoke(TARNVIK_INVOKE_PATH, env(), data_.path().string());
  for (const auto& c : cases) {
    auto answer = invoke.call(c.command, c.args);
    // The rest of the reply is compared whole, so an unexpected extra key fails the case too.
    answer.erase("id");
    EXPECT_EQ(answer, c.answer) << c.command << " " << c.args.dump();
  }
  // No case opens a session, and even the local disconnect that answers ok for an unknown id must
  // stay silent.
  EXPECT_TRUE(invoke.events().empty());
}

TEST_F(TerminalInvokeTest, SshSessionCommands) {
  if (!peers::ensure_test_user()) GTEST_SKIP() << "needs root to run sshd with PAM (tests/peers/README.md)";
  // Locals are destroyed in reverse order: the driver goes first, then sshd, and the server's
  // folder last.
  peers::PeerDir peer_dir;
  peers::Sshd sshd(peer_dir.path());
  const nlohmann::json connection = {{"id", "conn-7"},
                                     {"name", "t"},
                                     {"host", "127.0.0.1"},
                                     {"port", sshd.port()},
                                     {"username", peers::kTestUser},
                                     {"password", peers::kTestPassword},
                                     {"created_at", "2026-01-01T00:00:00.000Z"},
                                     {"updated_at", "2026-01-01T00:00:00.000Z"}};
  InvokeDriver invoke(TARNVIK_INVOKE_PATH, env(), data_.path().string());

  EXPECT_EQ(invoke.call("ssh_list_sessions", nlohmann::json::object()).at("ok"), nlohmann::json::array());
  // A null `cols` and an absent `rows` must both give the defaults, seen as "24 80" below.
  auto connected = invoke.call("ssh_connect", {{"connection", connection}, {"cols", nullptr}});
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  const std::string id = connected["ok"];
  // Waiting for this event first means the type is already known when ssh_get_os_type asks for it.
  EXPECT_TRUE(invoke.wait_for([&](const std::string& name, const nlohmann::json& payload) {
    return name == "ssh-os-detected" && payload == nlohmann::json{{"os_type", "debian"}, {"session_id", id}};
  }));
  EXPECT_EQ(invoke.call("ssh_get_os_type", {{"sessionId", id}}).at("ok"), "debian");
  ASSERT_TRUE(invoke.call("ssh_send_data", {{"sessionId", id}, {"data", "echo \"[[$(stty size) $TERM]]\"\n"}})
                  .contains("ok"));
  EXPECT_TRUE(invoke.wait_output(id, "[[24 80 xterm-256color]]")) << invoke.output_of(id);

  auto listed = invoke.call("ssh_list_sessions", nlohmann::json::object()).at("ok");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["connection_id"], "conn-7");
  EXPECT_EQ(listed[0]["status"], "connected");
  // The size check catches a field added to or dropped from the listing, including the one not
  // compared by name.
  EXPECT_EQ(listed[0].size(), 4u);

  EXPECT_EQ(invoke.call("ssh_send_data", {{"sessionId", "X"}, {"data", "a"}}).value("err", ""),
            "Session not found: X");
  EXPECT_EQ(invoke.call("ssh_resize_pty", {{"sessionId", "X"}, {"cols", 1}, {"rows", 1}}).value("err", ""),
            "SSH session not found: X");
  // Unlike the other commands given an unknown id here, this one answers null rather than an
  // error.
  EXPECT_EQ(invoke.call("ssh_get_os_type", {{"sessionId", "X"}}).at("ok"), nullptr);

  ASSERT_TRUE(invoke.call("ssh_send_data", {{"sessionId", id}, {"data", "exit\n"}}).contains("ok"));
  EXPECT_TRUE(invoke.wait_for(std::bind_front(is_disconnect_of, id)));
  // An SSH session stays registered after its shell exits, so sending reports a closed channel,
  // not an unknown id. The first ssh_disconnect removes it, and the second no longer finds it.
  EXPECT_EQ(invoke.call("ssh_send_data", {{"sessionId", id}, {"data", "a"}}).value("err", ""),
            "Failed to send data: channel closed");
  EXPECT_EQ(invoke.call("ssh_disconnect", {{"sessionId", id}}).at("ok"), nullptr);
  EXPECT_EQ(invoke.call("ssh_disconnect", {{"sessionId", id}}).value("err", ""), "Session not found: " + id);

  // The page receives the payload text exactly as written.
  bool saw_data = false;
  // Raw lines are searched because parsing would hide key order and spacing: `session_id` must
  // come before `data`, with no blanks between.
  for (const auto& line : invoke.raw_lines()) {
    const auto at = line.find("\"event\":\"terminal-data\",\"payload\":");
    if (at == std::string::npos) continue;
    saw_data = true;
    EXPECT_NE(line.find("\"payload\":{\"session_id\":\"" + id + "\",\"data\":\""), std::string::npos) << line;
  }
  // Without this check the loop would pass even if no terminal-data line had been found.
  EXPECT_TRUE(saw_data);
  int disconnects = 0;
  for (const auto& e : invoke.events()) disconnects += (e["event"] == "ssh-disconnected") ? 1 : 0;
  // The shell's exit already announced the end, so the later ssh_disconnect must not add a second
  // event.
  EXPECT_EQ(disconnects, 1);
}

}  // namespace
}  // namespace tarnvik::testing
