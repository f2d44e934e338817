#include "port_forward/bridge_command.hpp"

#include <array>

#include "util/utf8.hpp"

namespace tarnvik::port_forward {

namespace {

// Runs `body` on the raw terminal, its standard input a FIFO that a copy of
// the terminal feeds (after `feed`), so that the copy can end and give the
// template an end-of-file. The end signal reaches every process of the
// command; all but this shell ignore it. Its handler gives the terminal's
// reads a time-out of a second, and stops and continues the copy so that a
// read already waiting starts again under it: the copy then takes what is
// still on its way and ends once nothing comes. The command ends with the
// template; the copy with the terminal.
std::string on_raw_terminal(std::string_view feed, std::string_view body) {
  const std::string sig = kBridgeEndSignal;
  return "stty raw -echo && d=$(mktemp -d) && mkfifo \"$d/in\" || exit 1; exec 3<&0; { trap '' " + sig +
         "; " + std::string(feed) + "exec cat <&3 3<&-; } >\"$d/in\" & c=$!; (trap '' " + sig +
         "; exec 3<&-; rm -rf \"$d\"; " + std::string(body) +
         ") <\"$d/in\" & t=$!; trap 'stty min 0 time 10; kill -STOP $c; kill -CONT $c' " + sig +
         "; while kill -0 $t 2>/dev/null; do wait $t; done";
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string bridge_script(std::string_view host, std::uint16_t port) {
  const std::string h = shell_quote(host);
  const std::string p = std::to_string(port);
  return "if command -v nc >/dev/null 2>&1; then exec nc " + h + " " + p +
         "; elif command -v ncat >/dev/null 2>&1; then exec ncat " + h + " " + p +
         "; else echo 'Neither nc nor ncat is installed on the remote host.' >&2; exit 127; fi";
}

Result<std::string> build_bridge_command(std::string_view templ, std::string_view host, std::uint16_t port) {
  // The host may come from a SOCKS5 client; it ends up in a shell command, so
  // only host names and IP literals pass (quoting alone is not enough once a
  // template puts the script inside double quotes).
  const bool plain = !host.empty() && host.size() <= 253 &&
                     host.find_first_not_of(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                         "0123456789._:-") == std::string_view::npos;
  if (!plain) return fail("Invalid destination host for the shell command bridge");
  const std::string script = bridge_script(host, port);
  constexpr std::string_view kBridge = "{{BRIDGE}}", kHost = "{{HOST}}", kPort = "{{PORT}}";
  const bool placeholders = templ.find(kBridge) != std::string_view::npos ||
                            templ.find(kHost) != std::string_view::npos ||
                            templ.find(kPort) != std::string_view::npos;
  if (placeholders) {
    const std::array<std::pair<std::string_view, std::string>, 3> subs = {
        {{kBridge, script}, {kHost, shell_quote(host)}, {kPort, std::to_string(port)}}};
    std::string out;
    for (std::size_t i = 0; i < templ.size();) {
      bool replaced = false;
      for (const auto& [mark, text] : subs) {
        if (templ.substr(i, mark.size()) == mark) {
          out += text;
          i += mark.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out.push_back(templ[i++]);
    }
    // The line feed ends a comment the template may close with.
    return on_raw_terminal("", "printf %s " + std::string(kBridgeReady) + "; " + out + "\n");
  }
  // The template's shell reads the script from its standard input, which
  // then carries the tunnel's bytes to the nc that the script execs; the
  // script's marker tells the tunnel that the shell has read it all.
  std::string inner = "(";
  inner += util::trim_unicode_whitespace(templ);
  inner += ")";
  return on_raw_terminal("cat <<'__TARNVIK_BRIDGE__'; ", "exec sh -lc " + shell_quote(inner)) +
         "\nprintf %s " + std::string(kBridgeReady) + "; " + script + "\n__TARNVIK_BRIDGE__";
}

}  // namespace tarnvik::port_forward
