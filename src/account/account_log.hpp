// Where the account code writes its diagnostic records. The program installs
// no sink, so by default they go nowhere; tests pass one to watch them.
// Records never carry a token, code, verifier or secret.
#pragma once

#include <functional>
#include <string_view>

namespace tarnvik::account {

enum class LogLevel { Debug, Info, Warning };

using LogSink = std::function<void(LogLevel, std::string_view)>;

inline void write_log(const LogSink& sink, LogLevel level, std::string_view text) {
  if (sink) sink(level, text);
}

}  // namespace tarnvik::account
