// Starts tests/ai/fake_provider.py on loopback and reads what it received.
// The server is stopped by its pid when the object goes away.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace tarnvik::testing {

// Runs a Python HTTP server as a child process and gives tests its address and a record of the
// requests it got. The constructor forks, starts the script with a log path and waits for the port
// on the child's standard output. Afterwards the log file is the only channel back: the script
// writes one JSON line per request, and requests() parses them into ReceivedRequest values.
struct ReceivedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class FakeProvider {
 public:
  FakeProvider() {
    log_ = dir_.path() / "requests.jsonl";
    // Creates the log empty, so that requests() finds no lines before the first request.
    std::ofstream(log_).flush();
    // Built before fork: the child only calls async-signal-safe functions.
    const std::string script = std::string(TARNVIK_SOURCE_DIR) + "/tests/ai/fake_provider.py";
    const std::string log = log_.string();
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execlp("python3", "python3", script.c_str(), log.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The script's first output line is its port. If the child exits without printing one, the
    // read sees the end of the pipe, the line stays empty, port_ becomes 0 and started() is false.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  // A copy would signal and wait for the same pid a second time.
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;
  ~FakeProvider() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A base URL whose requests are answered as `reply` says (see the script).
  std::string scripted(const nlohmann::json& reply) const {
    // The whole reply is packed into the path as hex, so any JSON fits in a URL: {"a":1} becomes
    // /r/7b2261223a317d.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char ch : reply.dump()) {
      hex.push_back(kHex[ch >> 4]);
      hex.push_back(kHex[ch & 15]);
    }
    return base() + "/r/" + hex;
  }

  // Reads the log from its start each time, so the result holds all requests since construction,
  // in logged order.
  std::vector<ReceivedRequest> requests() const {
    std::vector<ReceivedRequest> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      auto j = nlohmann::json::parse(line);
      ReceivedRequest r;
      r.method = j["method"];
      r.path = j["path"];
      for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
      const std::string hex = j["body_hex"];
      // Two digits make one byte: "6869" gives "hi".
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        r.body.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  TempDir dir_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarnvik::testing
