// One command call from the page: a name, its arguments and a one-shot
// responder through which exactly one answer goes back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnvik::command {

// An answer: `ok` with the result as compact JSON text, or not ok with the
// error as JSON text (always a JSON string for our commands).
struct Reply {
  bool ok = false;
  std::string json;
};

// Sends exactly one answer. Moving transfers the duty; a responder destroyed
// without having answered rejects the call, so a page never waits forever.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(std::string json_text) { send({true, std::move(json_text)}); }
  // Reject with an error text, sent as a JSON string.
  void reject(std::string_view message);
  bool answered() const { return !sink_; }

 private:
  void send(Reply reply);
  Sink sink_;
};

// The arguments as the page sent them: a JSON value (normally an object), or
// raw bytes, which no command of ours accepts.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct InvokeRequest {
  std::string command;
  InvokeBody body;
  Responder responder;
};

// The text the framework answers for a name no command matches.
std::string command_not_found(std::string_view name);

}  // namespace tarnvik::command
