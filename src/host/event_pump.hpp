// Carries events from any thread into the page.
//
// Events wait in an EventQueue until the page is ready; the main thread then
// hands them over in batches, one WebKit call at a time, with the names and
// JSON payloads passed as call arguments (never as script text). While a
// batch is in flight new events accumulate, so a fast producer is batched
// rather than flooding the web process.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "host_core/event_queue.hpp"

namespace tarnvik::host {

class EventPump : public std::enable_shared_from_this<EventPump> {
 public:
  // Any thread.
  void push(std::string name, std::string payload_json);

  // Main thread only from here on.
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() { view_ = nullptr; }
  void set_ready(bool ready);
  bool ready() const { return queue_.ready(); }

 private:
  void flush();
  static void on_delivered(GObject* source, GAsyncResult* result, gpointer data);

  EventQueue queue_;
  WebKitWebView* view_ = nullptr;
  bool in_flight_ = false;
};

}  // namespace tarnvik::host
