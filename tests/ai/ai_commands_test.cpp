// The AI commands through the headless harness: real setup, dispatcher,
// storage and a local stand-in for the providers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_provider.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik {
namespace {
namespace fs = std::filesystem;

// Runs the AI commands end to end in a separate process. A test builds JSON calls, invoke writes
// them to the process as lines on standard input, and the answer lines are compared as exact text.
// Storage, working directory and machine id lie under one temporary directory per fixture, so two
// invoke calls in one test see the same saved models while another test starts with none. Provider
// traffic goes to a FakeProvider on loopback, and its log shows afterwards what was sent. Tests
// check the number of answers before they index into them.
class AiCommands : public ::testing::Test {
 protected:
  AiCommands() {
    opts_.env = testing::base_env(dir_.path() / "xdg");
    opts_.env["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client-id";
    opts_.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-client-secret";
    opts_.cwd = dir_.path();
    machine_id_ = dir_.path() / "machine-id";
    std::ofstream(machine_id_) << "0123456789abcdef0123456789abcdef\n";
  }

  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server that
  // has no port. The constructor could not do this, since ASSERT macros return from the function
  // they stand in.
  void SetUp() override { ASSERT_TRUE(server_.started()); }

  // The raw answer lines, one per call.
  std::vector<std::string> invoke(const std::vector<nlohmann::json>& calls, bool concurrent = false) {
    std::string in;
    // One call per line: dump() without indentation escapes line breaks inside strings, so a call
    // cannot spread over two lines.
    for (const auto& c : calls) in += c.dump() + "\n";
    opts_.stdin_text = in;
    // The argument list is assigned afresh on each run, so a --concurrent from an earlier invoke
    // does not linger in opts_.
    opts_.args = {"--machine-id-file", machine_id_.string()};
    if (concurrent) opts_.args.push_back("--concurrent");
    auto r = testing::run_process(TARNVIK_INVOKE_PATH, opts_);
    // ASSERT macros need a void function, so failures here are only recorded and the lines are
    // still returned. That is why callers assert the size themselves.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), calls.size()) << r.out << r.err;
    return lines;
  }

  static nlohmann::json call(const char* cmd, nlohmann::json args = nlohmann::json::object()) {
    // A braced list of pairs that each begin with a string becomes a JSON object, here
    // {"cmd":...,"args":{...}}.
    return {{"cmd", cmd}, {"args", std::move(args)}};
  }

  // A complete model record. Tests change or erase single fields of the result to reach their edge
  // case. With use_full_url false, the endpoint path is appended to the given URL.
  nlohmann::json model(std::string url, std::string format = "openai") const {
    return {{"id", "m-1"},
            {"api_format", std::move(format)},
            {"request_url", std::move(url)},
            {"use_full_url", false},
            {"model_id", "m"},
            {"api_key", "k"},
            {"display_name", nullptr},
            {"context_window_input", 128000},
            {"context_window_output", 16000},
            {"created_at", "2026-01-01T00:00:00.000Z"},
            {"updated_at", "2026-01-02T00:00:00.000Z"}};
  }

  testing::TempDir dir_;
  fs::path machine_id_;
  testing::ProcessOptions opts_;
  testing::FakeProvider server_;
};

TEST_F(AiCommands, TestConnectionSendsOnePing) {
  // The trailing slashes must go before the path is added: /v1/// becomes /v1 and then
  // /v1/chat/completions.
  auto out = invoke({call("ai_test_connection", {{"model", model(server_.base() + "/v1///")}})});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], R"({"ok":{"content":"pong"}})");
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, "/v1/chat/completions");
  // A connection test asks for a single token, although the model record allows 16000. The text is
  // compared as a whole, so key order counts too.
  EXPECT_EQ(got[0].body, R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m"})");
  bool bearer = false;
  for (const auto& h : got[0].headers)
    bearer = bearer || (h.first == "authorization" && h.second == "Bearer k");
  EXPECT_TRUE(bearer);
}

TEST_F(AiCommands, ChatAsksForTheModelsOutputWindow) {
  // Three shapes of message: an object, a two-element array read as role then content, and an
  // object with an extra key. The body below shows all three as plain content and role pairs, with
  // the extra key gone.
  const nlohmann::json messages = {{{"role", "user"}, {"content", "hi"}},
                                   nlohmann::json::array({"assistant", "hello"}),
                                   {{"role", "user"}, {"content", "ls?"}, {"extra", 1}}};
  // Without --concurrent the calls reach the server in the order given, so got[0] belongs to the
  // chat and got[1] to the connection test.
  auto out = invoke({call("ai_chat", {{"model", model(server_.base(), "anthropic")}, {"messages", messages}}),
                     call("ai_test_connection", {{"model", model(server_.base(), "anthropic")}})});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"ok":{"content":"pong"}})");
  EXPECT_EQ(out[1], R"({"ok":{"content":"pong"}})");
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/v1/messages");
  // The 16000 comes from context_window_output of the model, while the connection test below keeps
  // its fixed 1.
  EXPECT_EQ(got[0].body,
            R"({"max_tokens":16000,"messages":[{"content":"hi","role":"user"},)"
            R"({"content":"hello","role":"assistant"},{"content":"ls?","role":"user"}],"model":"m"})");
  EXPECT_EQ(got[1].body, R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":"m"})");
}

TEST_F(AiCommands, SlowProviderDoesNotHoldUpOtherCommands) {
  // The slow call goes first on purpose: if calls were handled one after another, its answer would
  // be out[0] instead of out[2]. The ids tell the answers apart once their order no longer does.
  auto slow = call("ai_test_connection", {{"model", model(server_.scripted({{"delay_head", 2}}))}});
  slow["id"] = 1;
  auto fast = call("ai_test_connection", {{"model", model(server_.base())}});
  fast["id"] = 2;
  auto load = call("ai_load_models");
  load["id"] = 3;
  auto out = invoke({slow, fast, load}, true);
  ASSERT_EQ(out.size(), 3u);
  // Answers come in the order they finish: the slow one last.
  EXPECT_EQ(nlohmann::json::parse(out[2]), nlohmann::json::parse(R"({"id":1,"ok":{"content":"pong"}})"));
  // Which of the two quick calls finishes first is left open, so they are only required to differ.
  EXPECT_NE(out[0], out[1]);
}

TEST_F(AiCommands, ErrorsComeBackUnchanged) {
  auto bad_model = model(server_.base());
  bad_model.erase("api_key");
  // In order: a provider status error, a URL of which nothing remains after trimming, a model
  // without its key, a message without a role, and a call without messages. The empty message list
  // of the first call is not refused, so it is the one that gets as far as the provider.
  auto out = invoke({
      call("ai_chat", {{"model", model(server_.scripted({{"status", 401}, {"body", "{\"e\":1}"}}))},
                       {"messages", nlohmann::json::array()}}),
      call("ai_test_connection", {{"model", model("  //  ")}}),
      call("ai_test_connection", {{"model", bad_model}}),
      call("ai_chat", {{"model", model(server_.base())}, {"messages", {{{"content", "x"}}}}}),
      call("ai_chat", {{"model", model(server_.base())}}),
  });
  ASSERT_EQ(out.size(), 5u);
  // The provider's body {"e":1} is carried as text, so its quotes appear escaped inside the
  // answer's JSON string.
  EXPECT_EQ(out[0], R"({"err":"AI request failed (401 Unauthorized): {\"e\":1}"})");
  EXPECT_EQ(out[1], R"({"err":"Request URL is empty"})");
  EXPECT_EQ(out[2],
            R"({"err":"invalid args `model` for command `ai_test_connection`: missing field `api_key`"})");
  EXPECT_EQ(out[3], R"({"err":"invalid args `messages` for command `ai_chat`: missing field `role`"})");
  EXPECT_EQ(
      out[4],
      R"({"err":"invalid args `messages` for command `ai_chat`: command ai_chat missing required key messages"})");
  // Only the first call reached the network.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(AiCommands, ModelsRoundTripThroughTheEncryptedFile) {
  auto second = model("https://api.example/", "anthropic");
  second["id"] = "m-2";
  // An empty name must stay distinct from the null in the first model; both come back as they went
  // in.
  second["display_name"] = "";
  second["context_window_input"] = 0;
  // The largest unsigned 32-bit value, which a signed 32-bit field could not carry through the
  // round trip.
  second["context_window_output"] = 4294967295u;
  second["use_full_url"] = true;
  // A key the model does not have is accepted on saving and absent from the list loaded below.
  second["unknown"] = {{"x", 1}};
  auto out =
      invoke({call("ai_load_models"), call("ai_save_models", {{"models", {model("http://h/v1"), second}}}),
              call("ai_load_models")});
  ASSERT_EQ(out.size(), 3u);
  // Loading before anything was saved gives an empty list, not an error.
  EXPECT_EQ(out[0], R"({"ok":[]})");
  EXPECT_EQ(out[1], R"({"ok":null})");
  EXPECT_EQ(
      out[2],
      R"({"ok":[{"id":"m-1","api_format":"openai","request_url":"http://h/v1","use_full_url":false,)"
      R"("model_id":"m","api_key":"k","display_name":null,"context_window_input":128000,)"
      R"("context_window_output":16000,"created_at":"2026-01-01T00:00:00.000Z",)"
      R"("updated_at":"2026-01-02T00:00:00.000Z"},)"
      R"({"id":"m-2","api_format":"anthropic","request_url":"https://api.example/","use_full_url":true,)"
      R"("model_id":"m","api_key":"k","display_name":"","context_window_input":0,)"
      R"("context_window_output":4294967295,"created_at":"2026-01-01T00:00:00.000Z",)"
      R"("updated_at":"2026-01-02T00:00:00.000Z"}]})");
  // The key is stored encrypted, not in clear.
  const auto file = dir_.path() / "xdg" / "com.qorv.tarnvik" / "release" / "ai-models.enc";
  ASSERT_TRUE(fs::exists(file));
  std::ifstream in(file);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The host name of the second model would be found in the bytes if the list were written as
  // plain JSON.
  EXPECT_EQ(stored.find("api.example"), std::string::npos);

  // A later process sees the same list; an empty save replaces it.
  auto again = invoke({call("ai_load_models"), call("ai_save_models", {{"models", nlohmann::json::array()}}),
                       call("ai_load_models"), call("ai_save_models", {{"models", {1}}})});
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0], out[2]);
  EXPECT_EQ(again[1], R"({"ok":null})");
  EXPECT_EQ(again[2], R"({"ok":[]})");
  // The last call has a number where a model belongs; the error names the argument, the command
  // and the offending value.
  EXPECT_EQ(
      again[3],
      R"({"err":"invalid args `models` for command `ai_save_models`: invalid type: integer `1`, expected struct AIModel"})");
}

}  // namespace
}  // namespace tarnvik
