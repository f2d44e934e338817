// Downloads the page starts (a link with a download attribute, typically of a
// blob: address of the app): the user picks where the file goes in a save
// dialog; nothing is written without that choice.
#pragma once

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarnvik::host {

class Downloads {
 public:
  explicit Downloads(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Connects to the context's downloads; this object must outlive it.
  void install(WebKitWebContext* context);

 private:
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);

  std::function<GtkWindow*()> parent_;
};

}  // namespace tarnvik::host
