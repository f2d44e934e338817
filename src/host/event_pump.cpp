/*
 * Gathers events from any thread into one asynchronous JavaScript call at a time. push queues an
 * event and wakes the main thread, where flush takes a batch and marks it as in flight;
 * on_delivered clears the mark and flushes again, so the cycle runs until the queue yields
 * nothing.
 */
#include "host/event_pump.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gobject_ptr.hpp"
#include "host/main_thread.hpp"
#include "host_core/bridge_script.hpp"

namespace tarnvik::host {

namespace {
// 4 << 20 is 4,194,304 bytes, the limit given to the queue for one batch.
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;

// GVariant strings must be valid UTF-8 without NUL; a back end that hands
// over raw bytes gets them mended here, on its own thread.
std::string mended(std::string text) {
  // With an explicit length the check also fails on an embedded NUL, so such text is mended rather
  // than cut short at that byte.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  std::string out;
  for (const char* p = valid.get(); *p != '\0'; ++p) out.push_back(*p);
  return out;
}

}  // namespace

void EventPump::push(std::string name, std::string payload_json) {
  if (!queue_.push(Event{mended(std::move(name)), mended(std::move(payload_json))})) return;
  // The weak pointer lets the pump die while the work still waits in the main loop; the work then
  // does nothing.
  run_on_main([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->queue_.flush_started();
      self->flush();
    }
  });
}

void EventPump::set_ready(bool ready) {
  if (queue_.set_ready(ready)) flush();
}

void EventPump::flush() {
  // Returning here loses nothing, since no event has been taken from the queue yet. With a call in
  // flight, on_delivered flushes again; without a view, the events wait for a later flush.
  if (in_flight_ || view_ == nullptr) return;
  std::vector<Event> batch = queue_.take(kBatchBytes);
  if (batch.empty()) return;

  // Arrays are not among the argument types WebKit accepts; dictionaries
  // keyed "0".."n-1" are, and read like arrays in the page.
  GVariantBuilder names, payloads;
  g_variant_builder_init(&names, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_init(&payloads, G_VARIANT_TYPE_VARDICT);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const std::string key = std::to_string(i);
    g_variant_builder_add(&names, "{sv}", key.c_str(), g_variant_new_string(batch[i].name.c_str()));
    g_variant_builder_add(&payloads, "{sv}", key.c_str(),
                          g_variant_new_string(batch[i].payload_json.c_str()));
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "names", g_variant_builder_end(&names));
  g_variant_builder_add(&args, "{sv}", "payloads", g_variant_builder_end(&payloads));
  g_variant_builder_add(&args, "{sv}", "count", g_variant_new_uint32(static_cast<guint32>(batch.size())));
  in_flight_ = true;
  const std::string_view body = event_delivery_body();
  // The callback gets its own heap-held weak pointer because the pump may be gone before WebKit
  // answers; on_delivered frees it.
  webkit_web_view_call_async_javascript_function(view_, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(&args), nullptr,
                                                 "app://localhost/__tarnvik_events", nullptr, on_delivered,
                                                 new std::weak_ptr<EventPump>(weak_from_this()));
}

void EventPump::on_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<EventPump>> weak(static_cast<std::weak_ptr<EventPump>*>(data));
  GError* raw_error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
  GErrorPtr error(raw_error);
  if (value != nullptr) g_object_unref(value);
  if (error && std::getenv("TARNVIK_TRACE_EVENTS") != nullptr) {
    std::fprintf(stderr, "tarnvik: event delivery failed: %s\n", error.get()->message);
  }
  // A failed delivery means the page went away mid-call; its listeners are
  // gone with it.
  auto self = weak->lock();
  if (!self) return;
  // The mark must be cleared first, or flush would return at once and delivery would stall. A
  // failed batch is not sent again.
  self->in_flight_ = false;
  self->flush();
}

}  // namespace tarnvik::host
