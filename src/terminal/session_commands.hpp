// The commands every kind of terminal has, written once:
//   <prefix>_send_data   {sessionId, data}        null
//   <prefix>_resize_pty  {sessionId, cols, rows}  null
//   <prefix>_disconnect  {sessionId}              null
//
// A kind registers them with its traits (session_table.hpp), which add:
//   using Manager = ...;            // the managed object, behind a
//                                   // command::Guarded, with send_data,
//                                   // resize and disconnect
//   kCommandPrefix                  // std::string_view: "ssh", "local"
// Arguments are read in the order their errors are reported, then the
// manager ("state" when it is not managed). Errors are the manager's texts.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "command/command.hpp"
#include "command/dispatcher.hpp"
#include "command/state_registry.hpp"

namespace tarnvik::terminal {

namespace detail {

template <class Size>
Size read_size(command::Args& args, std::string_view key) {
  static_assert(std::is_same_v<Size, std::uint16_t> || std::is_same_v<Size, std::uint32_t>);
  if constexpr (std::is_same_v<Size, std::uint16_t>) {
    return args.u16(key);
  } else {
    return args.u32(key);
  }
}

// A manager call that may answer nothing (an operation that cannot fail).
template <class F>
Status as_status(F&& call) {
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return ok_status();
  } else {
    return call();
  }
}

template <class Traits>
command::CommandResult send_data(const command::CommandCall& call) {
  command::Args args(call);
  auto id = args.text("sessionId");
  auto data = args.text("data");
  auto manager = args.managed<command::Guarded<typename Traits::Manager>>("state");
  if (!args) return args.failure();
  if (auto sent = manager->copy().send_data(id, std::move(data)); !sent) return sent.failure();
  return command::json_null();
}

template <class Traits>
command::CommandResult resize_pty(const command::CommandCall& call) {
  command::Args args(call);
  auto id = args.text("sessionId");
  auto cols = read_size<typename Traits::Size>(args, "cols");
  auto rows = read_size<typename Traits::Size>(args, "rows");
  auto manager = args.managed<command::Guarded<typename Traits::Manager>>("state");
  if (!args) return args.failure();
  if (auto resized = manager->copy().resize(id, cols, rows); !resized) return resized.failure();
  return command::json_null();
}

template <class Traits>
command::CommandResult disconnect(const command::CommandCall& call) {
  command::Args args(call);
  auto id = args.text("sessionId");
  auto manager = args.managed<command::Guarded<typename Traits::Manager>>("state");
  if (!args) return args.failure();
  const auto copy = manager->copy();
  if (auto done = as_status([&] { return copy.disconnect(id); }); !done) return done.failure();
  return command::json_null();
}

}  // namespace detail

template <class Traits>
void register_session_commands(command::CommandTable& table) {
  const std::string prefix(Traits::kCommandPrefix);
  // Inline, in the order the page sent them: as pool tasks two quick
  // keystrokes could overtake each other. Neither blocks: input a session
  // does not take at once waits in its own queue.
  table.add_inline(prefix + "_send_data", detail::send_data<Traits>);
  table.add_inline(prefix + "_resize_pty", detail::resize_pty<Traits>);
  table.add_task(prefix + "_disconnect", detail::disconnect<Traits>);
}

}  // namespace tarnvik::terminal
