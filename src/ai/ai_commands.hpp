// The AI commands: ai_chat, ai_test_connection, ai_load_models and
// ai_save_models.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/command.hpp"
#include "app/dispatcher.hpp"

namespace tarnvik::ai {

inline constexpr std::uint64_t kChatTimeoutSeconds = 120;
inline constexpr std::uint64_t kTestTimeoutSeconds = 60;

// AiChatResponse: {"content": reply}.
app::JsonText ai_chat_response(std::string_view content);

// Registers the four commands as tasks. The chat requests share one small
// pool of request threads that lives as long as the table's entries.
void register_ai_commands(app::CommandTable& table);

}  // namespace tarnvik::ai
