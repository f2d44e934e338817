// A bare web view that prints "page ready" when its page's DOMContentLoaded
// fires: what start-up costs without anything of ours.
#include <cstdio>

#include <webkit2/webkit2.h>

namespace {

// Runs on the main loop for each message the page posts. Returning TRUE marks it handled, and the
// reply is left unused because the page's script ignores the promise it gets back.
gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) {
  std::fputs("page ready\n", stderr);
  std::fflush(stderr);
  return TRUE;
}

}  // namespace

int main() {
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // "ready" must match the signal detail below and the name under messageHandlers in the script.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ready", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::ready", G_CALLBACK(on_message), nullptr);
  // Injected at document start so that the listener exists before DOMContentLoaded can fire.
  WebKitUserScript* script = webkit_user_script_new(
      "document.addEventListener('DOMContentLoaded', () => "
      "window.webkit.messageHandlers.ready.postMessage(1));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The manager holds its own reference.
  webkit_user_script_unref(script);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  // Loaded last, once handler and script are in place.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>ref</title><p>reference</p>",
                            "http://127.0.0.1/");
  // Printing does not end this loop; only destroying the window does.
  gtk_main();
  return 0;
}
