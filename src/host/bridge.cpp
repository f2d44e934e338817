/*
 * Turns messages from the page into handler calls and carries answers back. The `k` property picks
 * the path: an invoke parks its reply in the pending table under an id and gives the handler a
 * responder, whereas ack and ready just call theirs. When the responder fires, the answer moves to
 * the main thread, where the id finds the parked reply and removes it.
 */
#include "host/bridge.hpp"

#include <string>

#include "host/main_thread.hpp"
#include "host_core/bridge_script.hpp"
#include "host_core/url_policy.hpp"

namespace tarnvik::host {

namespace {

std::string string_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_string(v.get())) return {};
  GCharPtr text(jsc_value_to_string(v.get()));
  return text ? std::string(text.get()) : std::string();
}

double number_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> v(jsc_value_object_get_property(object, name));
  if (!v || !jsc_value_is_number(v.get())) return 0;
  return jsc_value_to_double(v.get());
}

}  // namespace

PendingReplies::~PendingReplies() {
  // Unanswered replies get WebKit's automatic answer when released.
  for (auto& [id, entry] : entries_) webkit_script_message_reply_unref(entry.reply);
}

// Takes its own references to the reply and the context, since the answer may come long after the
// signal handler has returned. Ids count up from 1 and are not reused.
std::uint64_t PendingReplies::add(WebKitScriptMessageReply* reply, JSCContext* context) {
  const std::uint64_t id = next_++;
  entries_.emplace(id, Entry{webkit_script_message_reply_ref(reply), add_ref(context)});
  return id;
}

void PendingReplies::answer(std::uint64_t id, const command::Reply& reply) {
  auto it = entries_.find(id);
  // An id already answered is gone from the table, so a second answer does nothing.
  if (it == entries_.end()) return;
  // The first character carries the outcome and the rest is the JSON: {} becomes 1{} on success
  // and 0{} on failure.
  std::string text = (reply.ok ? "1" : "0") + reply.json;
  GObjectPtr<JSCValue> value(jsc_value_new_string(it->second.context.get(), text.c_str()));
  webkit_script_message_reply_return_value(it->second.reply, value.get());
  webkit_script_message_reply_unref(it->second.reply);
  entries_.erase(it);
}

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* manager, BridgeHandlers handlers)
    : view_(view),
      manager_(manager),
      handlers_(std::move(handlers)),
      pending_(std::make_shared<PendingReplies>()) {
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  handler_id_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
}

Bridge::~Bridge() {
  // The signal holds a raw pointer to this object, so it must be cut before the object goes.
  if (handler_id_ != 0) g_signal_handler_disconnect(manager_, handler_id_);
}

void Bridge::install(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler, nullptr);
  const gchar* const allow[] = {"app://localhost/*", nullptr};
  const std::string source(bridge_script());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->message(value, reply);
  return TRUE;
}

void Bridge::message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The bridge answers only the app's own pages.
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_app_uri(uri) || !jsc_value_is_object(value)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return;
  }
  const std::string kind = string_property(value, "k");
  if (kind == "invoke") {
    const std::uint64_t id = pending_->add(reply, jsc_value_get_context(value));
    // Holds the table weakly: a responder that outlives the bridge finds it gone, and its answer
    // is dropped.
    command::Responder responder([weak = std::weak_ptr<PendingReplies>(pending_), id](command::Reply answer) {
      run_on_main([weak, id, answer = std::move(answer)] {
        if (auto pending = weak.lock()) pending->answer(id, answer);
      });
    });
    handlers_.invoke(string_property(value, "c"), string_property(value, "a"), std::move(responder));
  } else if (kind == "ack") {
    const double bytes = number_property(value, "b");
    // Turns away NaN, which fails both comparisons, and negative counts before the cast to an
    // unsigned type. A missing count reads as 0 and is ignored; 4096.7 passes as 4096.
    if (bytes > 0 && bytes < 1e15) {
      handlers_.ack(string_property(value, "s"), static_cast<std::size_t>(bytes));
    }
  } else if (kind == "ready") {
    handlers_.ready();
  }
}

}  // namespace tarnvik::host
