/*
 * Gives each call its one answer: resolving, rejecting, destroying and assigning over a responder
 * all end in send(), which empties the sink before using it, so a second answer goes nowhere.
 */
#include "command/invoke.hpp"

namespace tarnvik::command {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The responder being overwritten may still owe its own call an answer.
    if (sink_) send({false, nlohmann::json("command ended without an answer").dump()});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) send({false, nlohmann::json("command ended without an answer").dump()});
}

void Responder::reject(std::string_view message) {
  send({false,
        nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void Responder::send(Reply reply) {
  auto sink = std::exchange(sink_, nullptr);
  if (sink) sink(std::move(reply));
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace tarnvik::command
