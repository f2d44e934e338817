// The one window "main": undecorated (the page draws its own title bar),
// resizable from invisible zones along its edges, holding the web view.
#pragma once

#include <functional>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tarnvik::host {

struct WindowSettings {
  const char* title = "Tarnvik";
  int width = 1200;
  int height = 800;
  int min_width = 800;
  int min_height = 600;
  int resize_border = 5;  // px along each edge
  int resize_corner = 14;  // px of each corner that resizes diagonally
};

class MainWindow {
 public:
  // Takes the (floating) web view into a new window; `on_resized` gets every
  // size change, `on_destroyed` the window's end.
  MainWindow(const WindowSettings& settings, WebKitWebView* view, std::function<void(int, int)> on_resized,
             std::function<void()> on_destroyed);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  void show();
  void begin_move_drag();
  bool is_maximized() const;
  bool is_minimized() const { return minimized_; }
  bool is_fullscreen() const { return fullscreen_; }
  void destroy();

 private:
  struct Press {
    int button;
    int x_root;
    int y_root;
    guint32 time;
  };

  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  void set_edge_cursor(std::optional<GdkWindowEdge> edge);

  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  WindowSettings settings_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::function<void(int, int)> on_resized_;
  std::function<void()> on_destroyed_;
  std::optional<Press> last_press_;
  std::optional<GdkWindowEdge> cursor_edge_;
  int last_width_ = 0;
  int last_height_ = 0;
  bool maximized_ = false;
  bool minimized_ = false;
  bool fullscreen_ = false;
};

}  // namespace tarnvik::host
