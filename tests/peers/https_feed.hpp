// A loopback HTTPS server (tests/peers/https_feed.py) with a throwaway
// self-signed certificate, serving the files and status codes a test routes
// to each path, and recording the paths it was asked for. Stopped by its pid
// when the object goes away.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/peers.hpp"

namespace tarnvik::peers {

// A self-signed certificate for 127.0.0.1 and its key: dir/name.pem and
// dir/name.key.
inline fs::path make_loopback_cert(const fs::path& dir, const std::string& name) {
  const fs::path cert = dir / (name + ".pem");
  const fs::path key = dir / (name + ".key");
  if (run_tool({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out", cert.string(),
                "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) != 0) {
    throw std::runtime_error("openssl could not make a certificate");
  }
  return cert;
}

class HttpsFeed {
 public:
  explicit HttpsFeed(const fs::path& dir) : dir_(dir / "feed") {
    fs::create_directories(dir_);
    cert_ = make_loopback_cert(dir_, "server");
    write_routes();
    const fs::path port_file = dir_ / "port";
    process_.start({"/usr/bin/python3", (peers_dir() / "https_feed.py").string(), cert_.string(),
                    (dir_ / "server.key").string(), routes_file().string(), port_file.string(),
                    (dir_ / "requests.jsonl").string()},
                   dir_ / "server.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(port_file) && process_.running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = static_cast<std::uint16_t>(std::atoi(read_text(port_file).c_str()));
    if (port_ == 0)
      throw std::runtime_error("the HTTPS feed did not start: " + read_text(dir_ / "server.log"));
  }

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The certificate a client must trust to reach this server.
  std::string ca_file() const { return cert_.string(); }

  // Answers GET `path` with `status` and `body`, announcing `length` bytes
  // in place of the body's own size when given.
  void route(const std::string& path, int status, const std::string& body = "",
             std::optional<std::uint64_t> length = std::nullopt) {
    const std::string file = "body" + std::to_string(bodies_++);
    write_text(dir_ / file, body);
    routes_[path] = {{"status", status}, {"file", file}};
    if (length) routes_[path]["length"] = *length;
    write_routes();
  }

  // The paths requested so far, in order.
  std::vector<std::string> requested() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(dir_ / "requests.jsonl"));
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line).at("path"));
    return out;
  }

 private:
  fs::path routes_file() const { return dir_ / "routes.json"; }
  void write_routes() {
    // Renamed into place: the server reads the file for every request.
    const fs::path tmp = dir_ / "routes.json.tmp";
    write_text(tmp, routes_.dump());
    fs::rename(tmp, routes_file());
  }

  fs::path dir_;
  fs::path cert_;
  nlohmann::json routes_ = nlohmann::json::object();
  int bodies_ = 0;
  std::uint16_t port_ = 0;
  PeerProcess process_;
};

}  // namespace tarnvik::peers
