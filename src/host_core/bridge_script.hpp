// The script injected at document start into every frame of app://localhost:
// window.__TARNVIK__ = { invoke, listen, ackData }.
#pragma once

#include <string_view>

namespace tarnvik::host {

// Name of the reply-capable script message handler the script posts to.
inline constexpr const char* kMessageHandler = "tarnvik";

std::string_view bridge_script();

// The body run with webkit_web_view_call_async_javascript_function to hand
// events to the page; its arguments are `count` and `names` and `payloads`
// (objects keyed "0".."count-1", the payloads as JSON text).
std::string_view event_delivery_body();

}  // namespace tarnvik::host
