// The AI commands: ai_chat, ai_test_connection, ai_load_models and
// ai_save_models.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command/command.hpp"
#include "command/dispatcher.hpp"

namespace tarnvik::ai {

inline constexpr std::uint64_t kChatTimeoutSeconds = 120;
inline constexpr std::uint64_t kTestTimeoutSeconds = 60;

// AiChatResponse: {"content": reply}.
command::JsonText ai_chat_response(std::string_view content);

// How many requests run at once, and how long each call may take. The time
// counts from the call's arrival, so a call that waits for a free request
// thread spends its own time waiting.
struct AiRequestLimits {
  // Enough for several conversations and a model test at once; a request
  // beyond that waits for a free thread.
  std::size_t threads = 8;
  std::chrono::milliseconds chat = std::chrono::seconds(kChatTimeoutSeconds);
  std::chrono::milliseconds test = std::chrono::seconds(kTestTimeoutSeconds);
};

// Registers the four commands. The two that ask a provider answer later,
// from one small pool of request threads that lives as long as the table's
// entries; loading and saving the models run as tasks.
void register_ai_commands(command::CommandTable& table, const AiRequestLimits& limits = {});

}  // namespace tarnvik::ai
