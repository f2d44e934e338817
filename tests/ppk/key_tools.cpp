#include "ppk/key_tools.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnvik::testing {

ProcessResult KeyTools::run(const std::string& program, std::vector<std::string> args, int timeout) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = base_env(dir());
  options.timeout_seconds = timeout;
  return run_process(program, options);
}

std::filesystem::path KeyTools::putty_key(const std::string& name, const std::string& type, int bits,
                                          int version) {
  auto path = dir() / (name + ".ppk");
  std::vector<std::string> args{"-t",
                                type,
                                "-o",
                                path.string(),
                                "--new-passphrase",
                                "/dev/null",
                                "-q",
                                "-C",
                                "comment-" + name,
                                "--ppk-param",
                                "version=" + std::to_string(version)};
  if (bits != 0) {
    args.push_back("-b");
    args.push_back(std::to_string(bits));
  }
  auto r = run("/usr/bin/puttygen", args);
  if (r.exit_code != 0) throw std::runtime_error("puttygen failed: " + r.err);
  return path;
}

std::filesystem::path KeyTools::openssh_key(const std::string& name, const std::string& type, int bits,
                                            const std::string& passphrase, bool pem,
                                            const std::string& cipher) {
  auto path = dir() / name;
  std::vector<std::string> args{"-q", "-t", type, "-f", path.string(), "-N", passphrase, "-C", "c-" + name};
  if (bits != 0) {
    args.push_back("-b");
    args.push_back(std::to_string(bits));
  }
  if (pem) {
    args.push_back("-m");
    args.push_back("PEM");
  }
  if (!cipher.empty()) {
    args.push_back("-Z");
    args.push_back(cipher);
  }
  auto r = run("/usr/bin/ssh-keygen", args);
  if (r.exit_code != 0) throw std::runtime_error("ssh-keygen failed: " + r.err);
  return path;
}

std::string KeyTools::public_of(const std::filesystem::path& private_file, const std::string& passphrase) {
  ::chmod(private_file.c_str(), 0600);
  auto r = run("/usr/bin/ssh-keygen", {"-y", "-P", passphrase, "-f", private_file.string()});
  if (r.exit_code != 0) return {};
  return type_and_blob(r.out);
}

std::string KeyTools::public_of_ppk(const std::filesystem::path& ppk_file) {
  auto r = run("/usr/bin/puttygen", {ppk_file.string(), "-O", "public-openssh"});
  if (r.exit_code != 0) return {};
  return type_and_blob(r.out);
}

bool KeyTools::puttygen_accepts(const std::filesystem::path& ppk_file) {
  // Only loading the private part checks the MAC; -O public-openssh reads
  // the public lines and succeeds even when the MAC is wrong.
  auto out = dir() / "puttygen-private.out";
  std::filesystem::remove(out);
  auto r = run("/usr/bin/puttygen", {ppk_file.string(), "-O", "private-openssh", "-o", out.string()});
  const bool written = std::filesystem::exists(out);
  std::filesystem::remove(out);
  return r.exit_code == 0 && written;
}

std::filesystem::path KeyTools::write(const std::string& name, const std::string& content) {
  auto path = dir() / name;
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), 0600);
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string type_and_blob(const std::string& line) {
  std::istringstream in(line);
  std::string type, blob;
  in >> type >> blob;
  return type + " " + blob;
}

}  // namespace tarnvik::testing
