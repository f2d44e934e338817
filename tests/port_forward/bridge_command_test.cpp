#include <gtest/gtest.h>

#include "port_forward/bridge_command.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <fstream>

namespace tarnvik::port_forward {
namespace {

TEST(ShellQuote, Words) {
  EXPECT_EQ(shell_quote("10.0.0.5"), "'10.0.0.5'");
  EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
  EXPECT_EQ(shell_quote(""), "''");
}

TEST(ShellQuote, SurvivesARealShell) {
  // The quoted word must reach the program as exactly one argument.
  for (const std::string text : {"a b", "it's", "$(touch /tmp/x)", "`id`", "\"q\"", "a\\b", "*"}) {
    testing::ProcessOptions o;
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.args = {"-c", "printf '%s|' " + shell_quote(text)};
    auto r = testing::run_process("/bin/sh", o);
    EXPECT_EQ(r.out, text + "|") << text;
  }
}

TEST(BridgeCommand, HeredocFormWrapsTheTrimmedTemplate) {
  auto cmd = build_bridge_command("  sudo -s \n", "10.0.0.5", 5432);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(*cmd,
            "d=$(mktemp -d) && mkfifo \"$d/go\" || exit 1; { cat <<'__TARNVIK_BRIDGE__'; read _ <\"$d/go\"; "
            "rm -rf \"$d\"; exec cat; } | sh -lc '(sudo -s)' | { while IFS= read -r l; do [ \"$l\" = "
            "__TARNVIK_BRIDGE_READY__ ] && break; printf '%s\\n' \"$l\"; done; : >\"$d/go\"; exec cat; }\n"
            "printf '%s\\n' __TARNVIK_BRIDGE_READY__; if command -v nc >/dev/null 2>&1; then exec nc "
            "'10.0.0.5' 5432; elif command -v ncat "
            ">/dev/null 2>&1; then exec ncat '10.0.0.5' 5432; else echo 'Neither nc nor ncat is "
            "installed on the remote host.' >&2; exit 127; fi\n"
            "__TARNVIK_BRIDGE__");
}

TEST(BridgeCommand, PlaceholderForm) {
  struct Case {
    const char* templ;
    const char* host;
    std::uint16_t port;
    std::string want;
  };
  const Case cases[] = {
      {" my-bridge {{HOST}} {{PORT}} ", "db", 1, " my-bridge 'db' 1 "},
      {"x {{PORT}} {{PORT}}", "h", 65535, "x 65535 65535"},
      {"run {{HOST}} {{PORT}}", "::1", 7, "run '::1' 7"},
      {"sudo sh -lc {{BRIDGE}}", "h", 22, "sudo sh -lc " + bridge_script("h", 22)},
  };
  for (const auto& c : cases) {
    auto cmd = build_bridge_command(c.templ, c.host, c.port);
    ASSERT_TRUE(cmd) << c.templ;
    EXPECT_EQ(*cmd, c.want) << c.templ;
  }
  // Other letter case is no placeholder.
  auto lower = build_bridge_command("{{host}}", "h", 1);
  ASSERT_TRUE(lower);
  EXPECT_NE(lower->find("sh -lc '({{host}})'"), std::string::npos);
}

// Runs a bridge command the way the server's shell would, with a stand-in nc
// (in `dir`) that reports its arguments and then copies its input.
std::string run_bridge(const testing::TempDir& dir, const std::string& command, const std::string& input,
                       const std::vector<std::string>& shell = {"/bin/sh"}) {
  const auto nc = dir.path() / "nc";
  {
    std::ofstream f(nc);
    f << "#!/bin/sh\nprintf 'nc[%s][%s]\\n' \"$1\" \"$2\"\nexec cat\n";
  }
  std::filesystem::permissions(nc, std::filesystem::perms::owner_all);
  testing::ProcessOptions o;
  o.env = {{"PATH", dir.path().string() + ":/usr/bin:/bin"}, {"HOME", dir.path().string()}};
  o.args = std::vector<std::string>(shell.begin() + 1, shell.end());
  o.args.push_back("-c");
  o.args.push_back(command);
  o.stdin_text = input;
  return testing::run_process(shell.front(), o).out;
}

TEST(BridgeCommand, BothFormsCarryTheTunnelBytes) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
  const std::string expect = "nc[db-1.internal][9]\n" + binary;
  testing::TempDir dir;
  // The login shell of the heredoc form resets PATH; the template puts the
  // stand-in first again, as a user's "sudo -s" would find the real one.
  // Each shell is both the server's (running the command) and the
  // template's (reading the script): bash reads its pipe a byte at a time,
  // dash and busybox sh a block, which must not take the tunnel's bytes.
  const std::vector<std::vector<std::string>> shells = {{"/bin/bash"}, {"/bin/dash"}, {"/bin/busybox", "sh"}};
  for (const auto& shell : shells) {
    std::string words;
    for (const auto& w : shell) words += (words.empty() ? "" : " ") + w;
    if (!std::filesystem::exists(shell.front())) {
      ADD_FAILURE() << shell.front() << " is missing (scripts/deps.txt)";
      continue;
    }
    const std::string templ = "PATH=" + dir.path().string() + ":$PATH " + words;
    for (int round = 0; round < 5; ++round) {  // the read-ahead is a race; give it chances
      const std::string heredoc =
          run_bridge(dir, *build_bridge_command(templ, "db-1.internal", 9), binary, shell);
      EXPECT_TRUE(heredoc == expect) << words << ": " << heredoc.size()
                                     << " bytes: " << heredoc.substr(0, 80);
    }
  }
  // What the template prints before it runs the script still reaches the client.
  const std::string chatty = "echo hello; PATH=" + dir.path().string() + ":$PATH dash";
  EXPECT_EQ(run_bridge(dir, *build_bridge_command(chatty, "h", 1), "x"), "hello\nnc[h][1]\nx");
  // A template that never runs the script ends the command instead of holding it.
  EXPECT_EQ(run_bridge(dir, *build_bridge_command("echo gone", "h", 1), "x"), "gone\n");
  const std::string placeholder =
      run_bridge(dir, *build_bridge_command("sh -c \"{{BRIDGE}}\"", "db-1.internal", 9), binary);
  EXPECT_TRUE(placeholder == expect) << placeholder.size() << " bytes: " << placeholder.substr(0, 80);
}

TEST(BridgeCommand, RefusesHostsThatAreNoPlainName) {
  for (const std::string& host :
       std::vector<std::string>{"a\nb", "", "o'k", "a b", "{{PORT}}", "$(id)", std::string(254, 'a')}) {
    EXPECT_FALSE(build_bridge_command("{{HOST}}", host, 1)) << host;
    EXPECT_FALSE(build_bridge_command("sudo -s", host, 1)) << host;
  }
  EXPECT_TRUE(build_bridge_command("{{HOST}}", std::string(253, 'a'), 1));
}

}  // namespace
}  // namespace tarnvik::port_forward
