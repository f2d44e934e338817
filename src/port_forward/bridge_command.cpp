#include "port_forward/bridge_command.hpp"

#include <array>

#include "util/utf8.hpp"

namespace tarnvik::port_forward {

namespace {

constexpr std::string_view kBridgeReady = "__TARNVIK_BRIDGE_READY__";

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
    return out;
  }
  // The template's shell reads the script from its standard input, which
  // then carries the tunnel's bytes to the nc that the script execs. Shells
  // differ in how far they read a pipe (bash a byte at a time, dash and
  // busybox sh a block), so no tunnel byte enters that pipe before the shell
  // has read the whole script: the script's one line first prints a marker,
  // the last stage swallows it (passing on anything the template printed
  // before) and opens a private FIFO, and only then does the first stage
  // start copying. Should the template end without running the script, the
  // last stage sees the end and opens the FIFO all the same.
  std::string inner = "(";
  inner += util::trim_unicode_whitespace(templ);
  inner += ")";
  return std::string(
             "d=$(mktemp -d) && mkfifo \"$d/go\" || exit 1; { cat <<'__TARNVIK_BRIDGE__'; read _ <\"$d/go\"; "
             "rm -rf \"$d\"; exec cat; } | sh -lc ") +
         shell_quote(inner) + " | { while IFS= read -r l; do [ \"$l\" = " + std::string(kBridgeReady) +
         " ] && break; printf '%s\\n' \"$l\"; done; : >\"$d/go\"; exec cat; }\n" + "printf '%s\\n' " +
         std::string(kBridgeReady) + "; " + script + "\n__TARNVIK_BRIDGE__";
}

}  // namespace tarnvik::port_forward
