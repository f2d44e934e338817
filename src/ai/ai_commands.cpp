/*
 * Connects the page's AI commands to the chat client and to the model store. The two chat commands
 * read their arguments on the calling thread, then submit a job to a shared pool, and the
 * responder delivers the answer later. The load and save commands return their result directly and
 * work through the storage manager. Argument errors are collected in `args`, which must be tested
 * before any value read from it is used.
 */
#include "ai/ai_commands.hpp"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "ai/chat_client.hpp"
#include "ai/request_pool.hpp"
#include "command/state_registry.hpp"
#include "model/ai_model.hpp"
#include "storage/record_files.hpp"
#include "storage/storage_manager.hpp"

namespace tarnvik::ai {

namespace {

using StorageState = command::Guarded<storage::StorageManager>;
using RequestPoolPtr = std::shared_ptr<RequestPool>;

// Wraps a successful reply in the response JSON and passes a failure on unchanged, so both chat
// commands answer in the same shape.
command::CommandResult chat_result(Result<std::string> reply) {
  if (!reply) return reply.failure();
  return ai_chat_response(*reply);
}

// Each call's clock starts at its arrival, before it can queue for a
// request thread.
void ai_chat(const RequestPoolPtr& pool, std::chrono::milliseconds limit, const command::CommandCall& call,
             command::Responder responder) {
  const auto arrived = std::chrono::steady_clock::now();
  command::Args args(call);
  auto model = args.read("model", model::ai_model_from_json);
  auto messages = args.read("messages", model::ai_message_list_from_json);
  // A deferred command has no return value, so bad arguments are answered through the responder,
  // and no request thread is taken up.
  if (!args) return responder.reject(args.failure().message);
  pool->submit(
      [m = std::move(model), list = std::move(messages), arrived, limit] {
        // The model's own context_window_output serves as the reply's token limit. The job owns
        // the model and the messages, as it may run after the call's arguments are gone.
        return chat_result(send_chat_request_since(m, list, m.context_window_output, arrived, limit));
      },
      std::move(responder));
}

void ai_test_connection(const RequestPoolPtr& pool, std::chrono::milliseconds limit,
                        const command::CommandCall& call, command::Responder responder) {
  const auto arrived = std::chrono::steady_clock::now();
  command::Args args(call);
  auto model = args.read("model", model::ai_model_from_json);
  if (!args) return responder.reject(args.failure().message);
  pool->submit(
      [m = std::move(model), arrived, limit] {
        // The smallest useful exchange: one user message and a reply limit of 1 token. It takes
        // the same path as a real chat, so it also tries out the URL, the key and the model id.
        const std::vector<model::AiMessage> ping{{"user", "ping"}};
        return chat_result(send_chat_request_since(m, ping, 1, arrived, limit));
      },
      std::move(responder));
}

command::CommandResult ai_load_models(const command::CommandCall& call) {
  command::Args args(call);
  auto state = args.managed<StorageState>("state");
  if (!args) return args.failure();
  // The work is done on a copy of the manager, not on the shared state itself. `state` may be
  // dereferenced only after the test of `args` above.
  const storage::StorageManager manager = state->copy();
  auto models = storage::load_ai_models(manager);
  if (!models) return models.failure();
  return command::JsonText{model::ai_model_list_to_json(*models)};
}

command::CommandResult ai_save_models(const command::CommandCall& call) {
  command::Args args(call);
  auto models = args.read("models", model::ai_model_list_from_json);
  auto state = args.managed<StorageState>("state");
  // One test covers both reads, so nothing is saved if either the models or the storage state
  // could not be obtained.
  if (!args) return args.failure();
  const storage::StorageManager manager = state->copy();
  if (auto saved = storage::save_ai_models(manager, models); !saved) return saved.failure();
  return command::json_null();
}

}  // namespace

command::JsonText ai_chat_response(std::string_view content) {
  return command::json_of(nlohmann::json{{"content", std::string(content)}});
}

void register_ai_commands(command::CommandTable& table, const AiRequestLimits& limits) {
  // Both handlers capture this pointer and so draw on the same threads. The time limits are
  // captured by value, because `limits` may be a temporary that ends with this call.
  auto pool = std::make_shared<RequestPool>(limits.threads);
  table.add_deferred(
      "ai_chat", [pool, limit = limits.chat](const command::CommandCall& call, command::Responder responder) {
        ai_chat(pool, limit, call, std::move(responder));
      });
  table.add_deferred("ai_test_connection", [pool, limit = limits.test](const command::CommandCall& call,
                                                                       command::Responder responder) {
    ai_test_connection(pool, limit, call, std::move(responder));
  });
  table.add_task("ai_load_models", ai_load_models);
  table.add_save("ai_save_models", ai_save_models);
}

}  // namespace tarnvik::ai
