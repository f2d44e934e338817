#include <gtest/gtest.h>

#include "platform/pty.hpp"
#include "port_forward/bridge_command.hpp"
#include "port_forward/ready_marker.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <poll.h>
#include <signal.h>

#include <chrono>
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
            "stty raw -echo && d=$(mktemp -d) && mkfifo \"$d/in\" || exit 1; exec 3<&0; { trap '' USR1; "
            "cat <<'__TARNVIK_BRIDGE__'; exec cat <&3 3<&-; } >\"$d/in\" & c=$!; (trap '' USR1; exec 3<&-; "
            "rm -rf \"$d\"; exec sh -lc '(sudo -s)') <\"$d/in\" & t=$!; trap 'stty min 0 time 10; kill -STOP "
            "$c; kill -CONT $c' USR1; while kill -0 $t 2>/dev/null; do wait $t; done\n"
            "printf %s __TARNVIK_BRIDGE_READY__; if command -v nc >/dev/null 2>&1; then exec nc "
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
  // The template, as filled in, runs after the marker on its own line.
  const std::string before =
      "stty raw -echo && d=$(mktemp -d) && mkfifo \"$d/in\" || exit 1; exec 3<&0; { trap '' USR1; exec cat "
      "<&3 3<&-; } >\"$d/in\" & c=$!; (trap '' USR1; exec 3<&-; rm -rf \"$d\"; printf %s "
      "__TARNVIK_BRIDGE_READY__; ";
  const std::string after =
      "\n) <\"$d/in\" & t=$!; trap 'stty min 0 time 10; kill -STOP $c; kill -CONT $c' USR1; while kill -0 $t "
      "2>/dev/null; do wait $t; done";
  for (const auto& c : cases) {
    auto cmd = build_bridge_command(c.templ, c.host, c.port);
    ASSERT_TRUE(cmd) << c.templ;
    EXPECT_EQ(*cmd, before + c.want + after) << c.templ;
  }
  // Other letter case is no placeholder.
  auto lower = build_bridge_command("{{host}}", "h", 1);
  ASSERT_TRUE(lower);
  EXPECT_NE(lower->find("sh -lc '({{host}})'"), std::string::npos);
}

TEST(ReadyMarker, PassesWhatPrecedesItAndFindsItAcrossPieces) {
  struct Case {
    std::vector<std::string> pieces;
    std::string passed;  // before the marker
    std::string rest;  // after it, in the piece that ended it
    bool found;
  };
  const Case cases[] = {
      {{"MARK"}, "", "", true},
      {{"hello\nMARKdata"}, "hello\n", "data", true},
      {{"MA", "R", "Kx"}, "", "x", true},
      {{"MMARK"}, "M", "", true},  // a false start that overlaps the real one
      {{"MAMARK!"}, "MA", "!", true},
      {{"MAR", "MA", "RK"}, "MAR", "", true},
      {{"no marker, MAR"}, "no marker, ", "", false},  // "MAR" held back until the end
  };
  for (const auto& c : cases) {
    ReadyMarker m("MARK");
    std::vector<char> out;
    std::string rest;
    for (const auto& piece : c.pieces) {
      const std::size_t used = m.feed(piece, out);
      if (m.found()) rest += piece.substr(used);
    }
    EXPECT_EQ(m.found(), c.found) << c.pieces.front();
    EXPECT_EQ(std::string(out.begin(), out.end()), c.passed) << c.pieces.front();
    EXPECT_EQ(rest, c.rest) << c.pieces.front();
    if (!c.found) {
      m.flush(out);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.pieces.back())
          << "the held-back start goes out at the end";
    }
  }
}

struct BridgeRun {
  bool ready = false;  // the marker came
  std::string out;  // everything else the command wrote
};

// Runs a bridge command the way the server runs it, on a terminal of its
// own, with a stand-in nc (in `dir`) that reports its arguments and then
// copies its input. Like the tunnel, writes `input` only once the marker has
// come, then gives the end as the server does for the tunnel's signal (to
// the command's process group), and reads until the command has ended.
BridgeRun run_bridge(const testing::TempDir& dir, const std::string& command, const std::string& input,
                     const std::vector<std::string>& shell = {"/bin/sh"}) {
  using namespace std::chrono_literals;
  const auto nc = dir.path() / "nc";
  {
    std::ofstream f(nc);
    f << "#!/bin/sh\nprintf 'nc[%s][%s]\\n' \"$1\" \"$2\"\nexec cat\n";
  }
  std::filesystem::permissions(nc, std::filesystem::perms::owner_all);
  platform::PtyCommand pc;
  pc.program = shell.front();
  pc.argv = shell;
  pc.argv.push_back("-c");
  pc.argv.push_back(command);
  pc.env = {"PATH=" + dir.path().string() + ":/usr/bin:/bin", "HOME=" + dir.path().string()};
  auto child = platform::PtyChild::spawn(pc, {});
  if (!child) return {false, "<spawn failed: " + child.error() + ">"};
  BridgeRun run;
  ReadyMarker marker(kBridgeReady);
  std::vector<char> passed;
  std::size_t sent = 0;
  bool ended = false, signalled = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const bool writing = run.ready && sent < input.size();
    pollfd p[2] = {{child->primary_fd(), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
                   {child->exit_fd(), POLLIN, 0}};
    ::poll(p, 2, 100);
    char buf[65536];
    for (;;) {  // everything there is, also once the command has ended
      auto got = child->read(buf);
      if (!got || got->bytes == 0) break;
      std::string_view piece(buf, got->bytes);
      if (!run.ready) {
        const std::size_t used = marker.feed(piece, passed);
        run.ready = marker.found();
        piece.remove_prefix(used);
      }
      if (run.ready) passed.insert(passed.end(), piece.begin(), piece.end());
    }
    if (ended) break;
    if (writing) {
      auto put = child->write(std::span(input).subspan(sent));
      if (put) sent += put->bytes;
    }
    if (run.ready && sent == input.size() && !signalled) {
      ::killpg(child->pid(), SIGUSR1);
      signalled = true;
    }
    ended = (p[1].revents & POLLIN) != 0;  // one more round of reading first
  }
  if (!run.ready) marker.flush(passed);
  run.out.assign(passed.begin(), passed.end());
  return run;
}

TEST(BridgeCommand, BothFormsCarryEveryByteOnARawTerminal) {
  // Every byte value, the terminal's special ones (^C, ^D, ^S, ^Q, ^V, DEL,
  // CR) among them, enough times to fill the terminal's input buffer.
  std::string binary;
  for (int i = 0; i < 16384; ++i) binary.push_back(static_cast<char>(i * 7 % 256));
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
    for (int round = 0; round < 2; ++round) {
      const BridgeRun heredoc =
          run_bridge(dir, *build_bridge_command(templ, "db-1.internal", 9), binary, shell);
      EXPECT_TRUE(heredoc.ready) << words;
      EXPECT_TRUE(heredoc.out == expect)
          << words << ": " << heredoc.out.size() << " bytes: " << heredoc.out.substr(0, 80);
    }
    const BridgeRun placeholder =
        run_bridge(dir, *build_bridge_command("sh -c \"{{BRIDGE}}\"", "db-1.internal", 9), binary, shell);
    EXPECT_TRUE(placeholder.ready) << words;
    EXPECT_TRUE(placeholder.out == expect)
        << words << ": " << placeholder.out.size() << " bytes: " << placeholder.out.substr(0, 80);
  }
  // What the template prints before it runs the script still reaches the
  // client, before the marker.
  const std::string chatty = "echo hello; PATH=" + dir.path().string() + ":$PATH dash";
  const BridgeRun talk = run_bridge(dir, *build_bridge_command(chatty, "h", 1), "x");
  EXPECT_TRUE(talk.ready);
  EXPECT_EQ(talk.out, "hello\nnc[h][1]\nx");
  // A template that never runs the script ends the command instead of
  // holding it, and its output is all the client gets.
  const BridgeRun gone = run_bridge(dir, *build_bridge_command("echo gone", "h", 1), "x");
  EXPECT_FALSE(gone.ready);
  EXPECT_EQ(gone.out, "gone\n");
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
