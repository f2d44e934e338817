/*
 * Sends the downloads of a web context through a save dialog. The context's signal hooks each new
 * download's request for a destination, which opens the chooser and returns before the user has
 * answered. The response handler later sets the destination or cancels the download, then drops
 * the references that kept both objects alive in between.
 */
#include "host/downloads.hpp"

#include <memory>

namespace tarnvik::host {

namespace {

struct Pending {
  WebKitDownload* download;  // one reference, held until the dialog answers
  GtkFileChooserNative* chooser;
};

// Takes ownership of the Pending, so it is freed whether the user accepts, cancels or closes the
// dialog.
void on_response(GtkNativeDialog*, gint response, gpointer data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(p->chooser));
    // The dialog has already asked about replacing an existing file.
    webkit_download_set_allow_overwrite(p->download, TRUE);
    webkit_download_set_destination(p->download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(p->download);
  }
  g_object_unref(p->chooser);
  g_object_unref(p->download);
}

}  // namespace

void Downloads::install(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save File", self->parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // Without a suggestion the name field is left as the chooser presents it.
  if (suggested != nullptr && *suggested != '\0') gtk_file_chooser_set_current_name(fc, suggested);
  // The extra reference keeps the download alive after this handler returns; on_response gives it
  // back.
  auto* pending = new Pending{WEBKIT_DOWNLOAD(g_object_ref(download)), chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  // Decided later, when the user answers the dialog.
  return TRUE;
}

}  // namespace tarnvik::host
