// Native open and save dialogs, and message boxes. Chosen paths become
// usable through the file plugin for the rest of the run.
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

// State of one open chooser. It lives on the heap because file_dialog returns before the user
// answers; on_file_response takes it over and frees it.
struct FileDialog {
  Shell* shell;
  GtkFileChooserNative* chooser;
  bool multiple;
  bool saving;
  command::Responder responder;
};

// For the extension "": a name with no dot after its first character, as
// most private keys are named (id_ed25519).
gboolean has_no_extension(const GtkFileFilterInfo* info, gpointer) {
  const char* name = info->display_name;
  if (name == nullptr || *name == '\0') return FALSE;
  // The search starts at the second character, so a leading dot does not count: "id_ed25519" and
  // ".profile" pass, "key.pem" does not.
  return std::strchr(name + 1, '.') == nullptr ? TRUE : FALSE;
}

// Turns the optional `filters` argument into GTK filters. A missing argument is fine, and a wrong
// outer shape is an error, but a missing name or an extension that is not text is passed over. An
// error can leave earlier filters on the chooser, so the caller discards the chooser then.
Status add_filters(GtkFileChooser* chooser, const PluginArgs& args) {
  const nlohmann::json* filters = args.find("filters");
  if (filters == nullptr) return ok_status();
  if (!filters->is_array())
    return fail("invalid args `filters` for command `" + args.command() + "`: expected a list");
  for (const auto& f : *filters) {
    if (!f.is_object())
      return fail("invalid args `filters` for command `" + args.command() + "`: expected {name, extensions}");
    GtkFileFilter* filter = gtk_file_filter_new();
    if (auto n = f.find("name"); n != f.end() && n->is_string()) {
      gtk_file_filter_set_name(filter, n->get<std::string>().c_str());
    }
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        // Handled apart because the general path would build "*.*", which misses names without a
        // dot.
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        if (ext.empty()) {
          gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, has_no_extension, nullptr,
                                     nullptr);
          // A desktop portal's chooser drops custom rules: the usual key names still show.
          gtk_file_filter_add_pattern(filter, "id_*");
          continue;
        }
        // Builds a glob one character at a time: "pem" becomes "*.[pP][eE][mM]" and "7z" becomes
        // "*.7[zZ]".
        std::string pattern = "*.";
        // Match either case: the patterns are case-sensitive.
        for (char c : ext) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
  }
  return ok_status();
}

// Answers with null when nothing was accepted, with a list when several files were allowed, even
// if one was picked, and otherwise with a single path.
void on_file_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<FileDialog> d(static_cast<FileDialog*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d->chooser);
  nlohmann::json out = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    std::vector<std::string> paths;
    for (GSList* l = files; l != nullptr; l = l->next) {
      auto* name = static_cast<char*>(l->data);
      // The list and its names belong to the caller, so each name is copied and then freed, and
      // the list itself afterwards.
      paths.emplace_back(name);
      g_free(name);
    }
    g_slist_free(files);
    // Permission comes before the answer, so the page cannot use a path before the file plugin
    // accepts it.
    for (const auto& p : paths) d->shell->paths().allow_picked(p);
    if (d->multiple) {
      out = paths;
    } else if (!paths.empty()) {
      out = paths.front();
    }
  }
  resolve_json(d->responder, out);
  // A native chooser is a plain object, not a widget that its parent destroys, so the reference
  // from its creation is released here.
  g_object_unref(d->chooser);
}

// Closing the box counts the same as pressing OK: the response code is ignored and the answer is
// null.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
  std::unique_ptr<command::Responder> responder(static_cast<command::Responder*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  resolve_json(*responder, nullptr);
}

// Opens dialogs without waiting for them: handle returns true once the operation is recognised,
// and the responder moves into the response handler's data, to be answered there. Bad arguments
// are rejected at once.
class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "dialog"; }

  bool handle(PluginCall& call) override {
    if (call.operation == "open" || call.operation == "save") {
      file_dialog(call, call.operation == "save");
    } else if (call.operation == "message") {
      message(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  void file_dialog(PluginCall& call, bool saving) {
    auto title = call.args.opt_text("title");
    auto multiple = call.args.opt_bool("multiple", false);
    auto directory = call.args.opt_bool("directory", false);
    auto default_path = call.args.opt_text("defaultPath");
    // All four arguments are checked before a chooser exists, so a rejection has nothing to
    // release. The first failure in this order is the one reported.
    for (const Status& s :
         {title ? ok_status() : Status(title.failure()), multiple ? ok_status() : Status(multiple.failure()),
          directory ? ok_status() : Status(directory.failure()),
          default_path ? ok_status() : Status(default_path.failure())}) {
      if (!s) {
        call.responder.reject(s.error());
        return;
      }
    }
    // Saving takes precedence, so `directory` matters only for an open dialog.
    GtkFileChooserAction action = saving       ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string dialog_title = title->value_or(saving ? "Save File" : "Open File");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog_title.c_str(), shell_.window(), action,
                                                                saving ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    if (auto filters = add_filters(fc, call.args); !filters) {
      // No response handler is connected yet, so the chooser has to be released here.
      g_object_unref(chooser);
      call.responder.reject(filters.error());
      return;
    }
    const bool many = !saving && *multiple;
    gtk_file_chooser_set_select_multiple(fc, many ? TRUE : FALSE);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    // Without a folder of the caller's, the user's home folder: the app's
    // working folder means nothing to the user.
    gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
    // Refines the home folder set above. An existing absolute folder is opened itself. For a save,
    // "/home/u/report.txt" opens "/home/u" and fills in "report.txt", while the relative
    // "report.txt" keeps the home folder and only fills in the name. An open dialog uses just the
    // folder part.
    if (*default_path && !(*default_path)->empty()) {
      std::filesystem::path p(**default_path);
      std::error_code ec;  // a name too long, a loop: not a folder (the throwing form would end the app)
      if (p.is_absolute() && std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      } else {
        if (p.is_absolute()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
        if (saving) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
      }
    }
    // From here the responder belongs to the dialog's state, and call.responder must not be used
    // again.
    auto* d = new FileDialog{&shell_, chooser, many, saving, std::move(call.responder)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), d);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void message(PluginCall& call) {
    auto text = call.args.text("message");
    auto title = call.args.opt_text("title");
    auto kind = call.args.opt_text("kind");
    if (!text || !title || !kind) {
      call.responder.reject(!text ? text.error() : !title ? title.error() : kind.error());
      return;
    }
    GtkMessageType type = GTK_MESSAGE_INFO;
    // Both comparisons are against a present value, so a missing or unknown kind keeps the
    // information style.
    if (*kind == std::optional<std::string>("warning")) type = GTK_MESSAGE_WARNING;
    if (*kind == std::optional<std::string>("error")) type = GTK_MESSAGE_ERROR;
    // The text goes in as an argument to "%s", so a percent sign in the message is shown and not
    // read as a format.
    GtkWidget* dialog =
        gtk_message_dialog_new(shell_.window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title->value_or(std::string(command::kProductName)).c_str());
    // The box does not block: the caller gets its answer from on_message_response once the user
    // dismisses it.
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                     new command::Responder(std::move(call.responder)));
    gtk_widget_show(dialog);
  }

  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin(Shell& shell) { return std::make_unique<DialogPlugin>(shell); }

}  // namespace tarnvik::host
