// Clipboard text.
#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

// Takes over the heap-held responder from read_text and frees it after answering. Null text
// becomes JSON null, which keeps a clipboard without text distinct from one holding an empty
// string.
void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<command::Responder> responder(static_cast<command::Responder*>(data));
  resolve_json(*responder, text != nullptr ? nlohmann::json(text) : nlohmann::json(nullptr));
}

class ClipboardPlugin final : public Plugin {
 public:
  explicit ClipboardPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "clipboard"; }

  bool handle(PluginCall& call) override {
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(
        gtk_widget_get_display(GTK_WIDGET(shell_.window())), GDK_SELECTION_CLIPBOARD);
    if (call.operation == "write_text") {
      auto text = call.args.text("text");
      if (!text) {
        call.responder.reject(text.error());
        return true;
      }
      gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
      // Asks for the text to be stored outside this process, so that it can outlast the app where
      // a clipboard manager supports that.
      gtk_clipboard_store(clipboard);
      resolve_json(call.responder, nullptr);
      return true;
    }
    if (call.operation == "read_text") {
      // The text arrives after handle has returned, so the responder moves to the heap and on_text
      // becomes its owner.
      gtk_clipboard_request_text(clipboard, on_text, new command::Responder(std::move(call.responder)));
      return true;
    }
    return false;
  }

 private:
  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_clipboard_plugin(Shell& shell) {
  return std::make_unique<ClipboardPlugin>(shell);
}

}  // namespace tarnvik::host
