// The command bridge: the page's messages to the reply-capable handler
// "tarnvik" become command calls (plugin router or back-end dispatch),
// flow-control credit, and the page's ready signal. Answers may come from
// any thread; they are handed to WebKit on the main thread, each exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <webkit2/webkit2.h>

#include "command/invoke.hpp"
#include "host/gobject_ptr.hpp"

namespace tarnvik::host {

// Replies waiting for their answer (main thread only).
class PendingReplies {
 public:
  PendingReplies() = default;
  PendingReplies(const PendingReplies&) = delete;
  PendingReplies& operator=(const PendingReplies&) = delete;
  ~PendingReplies();

  std::uint64_t add(WebKitScriptMessageReply* reply, JSCContext* context);
  void answer(std::uint64_t id, const command::Reply& reply);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
  };
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_ = 1;
};

struct BridgeHandlers {
  // A call to route; the responder answers it.
  std::function<void(std::string command, std::string args_json, command::Responder responder)> invoke;
  std::function<void(std::string_view session_id, std::size_t bytes)> ack;
  std::function<void()> ready;
};

class Bridge {
 public:
  Bridge(WebKitWebView* view, WebKitUserContentManager* manager, BridgeHandlers handlers);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // Adds the injected script and the message handler to `manager`.
  static void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void message(JSCValue* value, WebKitScriptMessageReply* reply);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  BridgeHandlers handlers_;
  std::shared_ptr<PendingReplies> pending_;
  gulong handler_id_ = 0;
};

}  // namespace tarnvik::host
