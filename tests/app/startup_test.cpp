// Whole-process start-up through the headless harness and the desktop
// executable: configuration, .env, device id and the uninstall switch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "command/data_dir.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "util/uuid.hpp"

namespace tarnvik {
namespace {
namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::run_process;

// Each test starts real processes from one set of options, which the constructor fills and a test
// may then change. The temporary folder is both the working directory and the home of the data
// folder, so files written by one run are still there for the next run in the same test.
class Startup : public ::testing::Test {
 protected:
  Startup() {
    opts_.env = testing::base_env(dir_.path() / "xdg");
    opts_.env["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client-id";
    opts_.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-client-secret";
    opts_.cwd = dir_.path();
    machine_id_ = dir_.path() / "machine-id";
    // Left empty on purpose: an empty machine-id gives no usable id, so a test that wants a
    // derived device id has to write one first.
    std::ofstream(machine_id_) << "";
  }

  // Starts the harness anew with one JSON request per input line and returns its exit code and
  // output. It overwrites the stored input and arguments but keeps the environment and working
  // directory as the test left them.
  ProcessResult invoke(const std::string& stdin_lines) {
    opts_.stdin_text = stdin_lines;
    opts_.args = {"--machine-id-file", machine_id_.string()};
    return run_process(TARNVIK_INVOKE_PATH, opts_);
  }

  // Parses one JSON answer per output line. The parser throws on anything that is not JSON, so
  // stray text on standard output fails the test.
  static std::vector<nlohmann::json> lines(const std::string& out) {
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) v.push_back(nlohmann::json::parse(line));
    return v;
  }

  testing::TempDir dir_;
  fs::path machine_id_;
  ProcessOptions opts_;
};

TEST_F(Startup, AnswersShellCommands) {
  auto r = invoke(R"({"cmd":"greeT"})"
                  "\n"
                  R"({"cmd":"greet","args":{"name":"Ada"}})"
                  "\n"
                  R"({"cmd":"greet","args":{"name":5}})"
                  "\n"
                  R"({"cmd":"greet"})"
                  "\n"
                  R"({"cmd":"get_oauth_client_config"})"
                  "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], nlohmann::json({{"err", "Command greeT not found"}}));
  // One sentence holding the name: its only full stop, question or exclamation mark ends it.
  const std::string greeting = out[1]["ok"].get<std::string>();
  EXPECT_NE(greeting.find("Ada"), std::string::npos) << greeting;
  // An empty greeting would make size() - 1 wrap round to npos and pass here, but the check for
  // the name above already rules that out.
  EXPECT_EQ(greeting.find_first_of(".!?"), greeting.size() - 1) << greeting;
  EXPECT_EQ(out[2]["err"],
            "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(out[3]["err"],
            "invalid args `name` for command `greet`: command greet missing required key name");
  // Only the id: the secret never reaches the page.
  EXPECT_EQ(out[4], nlohmann::json({{"ok", {{"client_id", "test-client-id"}}}}));
  EXPECT_EQ(r.out.find("test-client-secret"), std::string::npos);
  EXPECT_EQ(r.err.find("test-client-secret"), std::string::npos);
}

TEST_F(Startup, ALineThatIsNotUtf8GetsAnErrorAndTheNextLineIsServed) {
  auto r = invoke(
      "{\"cmd\":\"gr\xFF\"\n"
      "\xFF\xFE\n"
      R"({"cmd":"greet","args":{"name":"Ada"}})"
      "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  // The bytes EF BF BD are U+FFFD in UTF-8. The bad byte FF comes back as one such character,
  // which keeps the answer itself valid JSON text.
  EXPECT_EQ(out[0]["err"], "harness: not a JSON object: {\"cmd\":\"gr\xEF\xBF\xBD\"");
  // Two bad bytes give two replacement characters, one for each.
  EXPECT_EQ(out[1]["err"], "harness: not a JSON object: \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(out[2].contains("ok")) << r.out;
}

TEST_F(Startup, DotenvTwoFoldersUpAndTheEnvironmentWins) {
  const fs::path work = dir_.path() / "one" / "two";
  fs::create_directories(work);
  std::ofstream(dir_.path() / ".env") << "GOOGLE_CLIENT_ID_DESKTOP=from-dotenv\n"
                                         "GOOGLE_CLIENT_SECRET_DESKTOP=dotenv-secret\n";
  ::chmod((dir_.path() / ".env").c_str(), 0600);
  // The run starts in one/two while .env lies in the folder that holds one, so the search has to
  // climb two levels.
  opts_.cwd = work;
  // Both variables set by the constructor must go, or they would hide the values from the file.
  opts_.env.erase("GOOGLE_CLIENT_ID_DESKTOP");
  opts_.env.erase("GOOGLE_CLIENT_SECRET_DESKTOP");
  auto r = invoke(R"({"cmd":"get_oauth_client_config"})"
                  "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(0)["ok"]["client_id"], "from-dotenv");

  // The file is still in place for this second run, so the answer shows which source takes
  // precedence.
  opts_.env["GOOGLE_CLIENT_ID_DESKTOP"] = "exported";
  r = invoke(R"({"cmd":"get_oauth_client_config"})"
             "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(0)["ok"]["client_id"], "exported");
}

TEST_F(Startup, DotenvWritableByOthersIsNotTrusted) {
  // Created first and given its mode by chmod afterwards, because the umask could strip the write
  // bits for group and others from a new file.
  std::ofstream(dir_.path() / ".env") << "GOOGLE_CLIENT_ID_DESKTOP=planted\n";
  ::chmod((dir_.path() / ".env").c_str(), 0666);
  opts_.env.erase("GOOGLE_CLIENT_ID_DESKTOP");
  auto r = invoke(R"({"cmd":"get_oauth_client_config"})"
                  "\n");
  // Without the planted file there is no id at all (tests build without one).
  EXPECT_EQ(r.out.find("planted"), std::string::npos);
}

// A variable that is set but empty counts as not set, and start-up ends before the waiting request
// is read or answered.
TEST_F(Startup, EmptyClientIdStopsStartup) {
  opts_.env["GOOGLE_CLIENT_ID_DESKTOP"] = "";
  opts_.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "";
  auto r = invoke(R"({"cmd":"greet","args":{"name":"x"}})"
                  "\n");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(
      r.err.find("Failed to initialize app config: GOOGLE_CLIENT_ID_DESKTOP is not set (env or build-time)"),
      std::string::npos)
      << r.err;
  // Both values are empty here, yet the message must name the first missing one and stop.
  EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << "only the id is reported";
  EXPECT_TRUE(r.out.empty()) << "no command is answered";
}

TEST_F(Startup, DeviceIdFromTheMachineId) {
  std::ofstream(machine_id_) << "4c4c4544003957108052b4c04f384833\n";
  auto r = invoke(R"({"cmd":"get_device_user_id"})"
                  "\n"
                  R"({"cmd":"get_device_user_id"})"
                  "\n");
  // The same request goes in twice, so one process must also agree with itself.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], out[1]);
  // The file ends in a line feed and the expected id is computed without it, so the line end must
  // not enter the derivation.
  EXPECT_EQ(out[0]["ok"], *command::device_id_from_machine_id("4c4c4544003957108052b4c04f384833"));
}

// With the empty machine-id file the id has to come from storage. Two separate processes share
// nothing but the folder, so equal answers mean the second run read what the first one saved.
TEST_F(Startup, DeviceIdKeptInTheDataFolderAcrossRuns) {
  auto first = invoke(R"({"cmd":"get_device_user_id"})"
                      "\n");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string id = lines(first.out).at(0)["ok"];
  EXPECT_TRUE(util::is_uuid_text(id)) << id;
  const fs::path file = dir_.path() / "xdg" / "com.qorv.tarnvik" / "release" / "device-id";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto second = invoke(R"({"cmd":"get_device_user_id"})"
                       "\n");
  EXPECT_EQ(lines(second.out).at(0)["ok"], id);
}

#ifdef TARNVIK_EXE_PATH
TEST_F(Startup, UninstallSwitchNeverOpensAWindow) {
  opts_.env.erase("DISPLAY");
  opts_.env.erase("WAYLAND_DISPLAY");
  // The switch must be found after an unknown argument, and giving it twice must still lead to one
  // attempt and one message.
  for (const auto& args : {std::vector<std::string>{"--x", "--delete-cloud-backup"},
                           std::vector<std::string>{"--delete-cloud-backup", "--delete-cloud-backup"}}) {
    opts_.args = args;
    auto r = run_process(TARNVIK_EXE_PATH, opts_);
    EXPECT_EQ(r.exit_code, 1);
    // Exactly one line, and no word from GTK (which was never initialised).
    ASSERT_FALSE(r.err.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the reason after the colon is left open.
    EXPECT_EQ(r.err.rfind("Failed to delete cloud backup: ", 0), 0u) << r.err;
    // The first line feed must also be the last character, which means exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST_F(Startup, SwitchMustMatchExactly) {
  opts_.env.erase("DISPLAY");
  opts_.env.erase("WAYLAND_DISPLAY");
  // Near misses: another letter case, an attached value and missing dashes.
  for (const char* arg : {"--Delete-cloud-backup", "--delete-cloud-backup=1", "delete-cloud-backup"}) {
    opts_.args = {arg};
    opts_.timeout_seconds = 20;
    auto r = run_process(TARNVIK_EXE_PATH, opts_);
    // Without a display the normal start fails, but never as the clean-up.
    EXPECT_EQ(r.err.find("Failed to delete cloud backup"), std::string::npos) << arg;
    // Exit code 1 is what the clean-up gives when it fails, so a normal start that fails must end
    // with some other code.
    EXPECT_NE(r.exit_code, 1) << arg;
  }
}
#endif

}  // namespace
}  // namespace tarnvik
