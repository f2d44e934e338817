// Signing test packages with the `minisign` tool (installed on first use by
// ensure-minisign.sh): throwaway key pairs without a password, and signature
// files in both of its formats.
#pragma once

#include <string>
#include <vector>

#include "peers/peers.hpp"

namespace tarnvik::peers {

// True when /usr/bin/minisign is there (installed now if need be).
inline bool ensure_minisign() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = run_tool({"/bin/sh", (peers_dir() / "ensure-minisign.sh").string()}) == 0;
  });
  return ok;
}

struct MinisignKeyPair {
  fs::path public_key;
  fs::path secret_key;
};

// `minisign -G -W` into dir/name.pub and dir/name.key.
inline MinisignKeyPair minisign_keygen(const fs::path& dir, const std::string& name) {
  MinisignKeyPair pair{dir / (name + ".pub"), dir / (name + ".key")};
  if (run_tool({"/usr/bin/minisign", "-G", "-W", "-p", pair.public_key.string(), "-s",
                pair.secret_key.string()}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  return pair;
}

// Signs `file` into `file`.minisig and returns that file's text. `legacy`
// signs the file itself ("Ed") instead of its hash ("ED").
inline std::string minisign_sign(const MinisignKeyPair& key, const fs::path& file,
                                 const std::string& trusted_comment = "tarnvik test package",
                                 bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{
      "/usr/bin/minisign", "-S", "-s",           key.secret_key.string(), "-m", file.string(), "-x",
      sig.string(),        "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run_tool(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_text(sig);
}

}  // namespace tarnvik::peers
