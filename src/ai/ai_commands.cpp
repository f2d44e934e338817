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

command::CommandResult chat_result(Result<std::string> reply) {
  if (!reply) return reply.failure();
  return ai_chat_response(*reply);
}

}  // namespace

command::JsonText ai_chat_response(std::string_view content) {
  return command::json_of(nlohmann::json{{"content", std::string(content)}});
}

void register_ai_commands(command::CommandTable& table, const AiRequestLimits& limits) {
  auto pool = std::make_shared<RequestPool>(limits.threads);

  // Each call's clock starts here, before it can queue for a request thread.
  table.add_deferred("ai_chat", [pool, limit = limits.chat](const command::CommandCall& call,
                                                             command::Responder responder) {
    const auto arrived = std::chrono::steady_clock::now();
    auto model = call.read("model", model::ai_model_from_json);
    if (!model) return responder.reject(model.error());
    auto messages = call.read("messages", model::ai_message_list_from_json);
    if (!messages) return responder.reject(messages.error());
    pool->submit(
        [m = std::move(*model), list = std::move(*messages), arrived, limit] {
          return chat_result(send_chat_request_since(m, list, m.context_window_output, arrived, limit));
        },
        std::move(responder));
  });

  table.add_deferred("ai_test_connection", [pool, limit = limits.test](const command::CommandCall& call,
                                                                        command::Responder responder) {
    const auto arrived = std::chrono::steady_clock::now();
    auto model = call.read("model", model::ai_model_from_json);
    if (!model) return responder.reject(model.error());
    pool->submit(
        [m = std::move(*model), arrived, limit] {
          const std::vector<model::AiMessage> ping{{"user", "ping"}};
          return chat_result(send_chat_request_since(m, ping, 1, arrived, limit));
        },
        std::move(responder));
  });

  table.add_task("ai_load_models", [](const command::CommandCall& call) -> command::CommandResult {
    auto state = call.managed<StorageState>("state");
    if (!state) return state.failure();
    const storage::StorageManager manager = (*state)->copy();
    auto models = storage::load_ai_models(manager);
    if (!models) return models.failure();
    return command::JsonText{model::ai_model_list_to_json(*models)};
  });

  table.add_task("ai_save_models", [](const command::CommandCall& call) -> command::CommandResult {
    auto models = call.read("models", model::ai_model_list_from_json);
    if (!models) return models.failure();
    auto state = call.managed<StorageState>("state");
    if (!state) return state.failure();
    const storage::StorageManager manager = (*state)->copy();
    if (auto saved = storage::save_ai_models(manager, *models); !saved) return saved.failure();
    return command::json_null();
  });
}

}  // namespace tarnvik::ai
