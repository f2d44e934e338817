// Drives tarnvik-invoke line by line: a call is written, and its answer (and
// every event before it) is read back, so later calls can use what earlier
// answers returned (a session id).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnvik::testing {

// Keeps one child running and talks to it in JSON lines over two pipes. send() numbers a call and
// writes it; drain() is the sole reader, splitting the child's stdout into raw lines, events and
// answers, and the waiting methods call it repeatedly between looks at those lists. Nothing is
// read between calls, so events() and output_of() show what has been drained so far. Destruction
// closes the child's stdin first, then waits for it to exit. The object has no lock of its own and
// suits one thread.
class InvokeDriver {
 public:
  // `args` go to the program (e.g. "--concurrent": calls do not wait for the
  // answers of earlier ones).
  InvokeDriver(const std::string& program, const std::map<std::string, std::string>& env,
               const std::string& cwd, const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    std::vector<std::string> arg_strings = args;
    std::vector<char*> argv{prog.data()};
    for (auto& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(prog.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    ::signal(SIGPIPE, SIG_IGN);
  }
  InvokeDriver(const InvokeDriver&) = delete;
  InvokeDriver& operator=(const InvokeDriver&) = delete;
  ~InvokeDriver() {
    if (to_ >= 0) ::close(to_);
    // End of input: the harness answers what is pending and exits.
    int status = 0;
    // Up to 500 rounds of at most 10 ms give the child about five seconds at the longest before
    // SIGKILL. Draining meanwhile keeps a full output pipe from blocking its last writes.
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ::close(from_);
        return;
      }
      drain(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  pid_t pid() const { return pid_; }

  // Sends a call and waits for its answer: {"ok":...} or {"err":...}.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return answer(send(cmd, args), limit);
  }
  // Sends a call without waiting; its id is for answer().
  int send(const std::string& cmd, const nlohmann::json& args) {
    // Ids start at 1, so the -1 that answer() assumes for a missing id never matches.
    const int id = ++next_id_;
    write_line(nlohmann::json{{"cmd", cmd}, {"args", args}, {"id", id}}.dump());
    return id;
  }
  nlohmann::json answer(int id, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Answers may arrive in any order and stay in the list, so with ids 1 and 2 pending,
      // answer(2) can return first and answer(1) still finds its own later.
      for (std::size_t i = 0; i < answers_.size(); ++i) {
        if (answers_[i].value("id", -1) == id) return answers_[i];
      }
      drain(std::chrono::milliseconds(50));
    }
    // A timeout takes the same shape as a failed call, so callers can check err for both.
    return nlohmann::json{{"err", "no answer"}};
  }

  // Waits until an event matches. Like wait_output, the default limit allows
  // for a shell or a remote login starting on a loaded machine.
  bool wait_for(const std::function<bool(const std::string&, const nlohmann::json&)>& match,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Each round starts from the first recorded event, so one that came before this wait also
      // matches.
      for (const auto& e : events_) {
        if (match(e.at("event").get<std::string>(), e.at("payload"))) return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      drain(std::chrono::milliseconds(50));
    }
  }

  std::string output_of(const std::string& session_id) const {
    std::string out;
    for (const auto& e : events_) {
      if (e.at("event") == "terminal-data" && e.at("payload").at("session_id") == session_id) {
        out += e.at("payload").at("data").get<std::string>();
      }
    }
    return out;
  }
  bool wait_output(const std::string& session_id, const std::string& needle,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Joining the chunks anew each round finds a needle split between events: "hel" then "lo"
      // matches "hello".
      if (output_of(session_id).find(needle) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      drain(std::chrono::milliseconds(50));
    }
  }

  const std::vector<nlohmann::json>& events() const { return events_; }
  const std::vector<std::string>& raw_lines() const { return raw_; }

 private:
  void write_line(const std::string& line) {
    std::string data = line + "\n";
    std::size_t done = 0;
    // A pipe may take only part of the data, so the rest is sent from done onwards.
    while (done < data.size()) {
      const ssize_t n = ::write(to_, data.data() + done, data.size() - done);
      // A failed write is not reported here; it shows up when answer() runs out of time.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void drain(std::chrono::milliseconds wait) {
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buf[65536];
    const ssize_t n = ::read(from_, buf, sizeof buf);
    if (n <= 0) return;
    pending_.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // A read can end mid-line: from {} plus a newline plus {"id" the loop handles {} and leaves
    // {"id" in pending_ for the next read to complete.
    for (;;) {
      const std::size_t end = pending_.find('\n', start);
      if (end == std::string::npos) break;
      const std::string line = pending_.substr(start, end - start);
      raw_.push_back(line);
      // With exceptions off, text that is not JSON becomes a discarded value, which is no object,
      // so it stays in raw_ alone.
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_object() && parsed.contains("event")) {
        events_.push_back(std::move(parsed));
      } else if (parsed.is_object()) {
        answers_.push_back(std::move(parsed));
      }
      start = end + 1;
    }
    pending_.erase(0, start);
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int next_id_ = 0;
  std::string pending_;
  std::vector<std::string> raw_;
  std::vector<nlohmann::json> events_;
  std::vector<nlohmann::json> answers_;
};

}  // namespace tarnvik::testing
