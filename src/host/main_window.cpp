/*
 * Holds the web view in a window without a frame and supplies what the frame would have done:
 * resizing at the edges, matching cursors and moving by drag. Pointer events on the view pass
 * through edge_at, which serves both the cursor and the resize drag, while window events keep the
 * size and state fields current. The window pointer becomes null when the window ends, whichever
 * side ends it.
 */
#include "host/main_window.hpp"

namespace tarnvik::host {

MainWindow::MainWindow(const WindowSettings& settings, WebKitWebView* view,
                       std::function<void(int, int)> on_resized, std::function<void()> on_destroyed)
    : settings_(settings),
      view_(GTK_WIDGET(view)),
      on_resized_(std::move(on_resized)),
      on_destroyed_(std::move(on_destroyed)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, settings_.title);
  gtk_window_set_role(win, "main");
  gtk_window_set_default_size(win, settings_.width, settings_.height);
  gtk_window_set_resizable(win, TRUE);
  gtk_window_set_decorated(win, FALSE);
  GdkGeometry hints{};
  hints.min_width = settings_.min_width;
  hints.min_height = settings_.min_height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The view asks for the same minimum as the window, so the layout and the window hint agree.
  gtk_widget_set_size_request(view_, settings_.min_width, settings_.min_height);
  gtk_container_add(GTK_CONTAINER(window_), view_);

  // Handlers receive this object as a raw pointer, so it must stay at one address and disconnect
  // them before it goes; copying is deleted for that reason too.
  gtk_widget_add_events(view_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

MainWindow::~MainWindow() { destroy(); }

// May be called repeatedly: a null window pointer means the window has already ended.
// Disconnecting first means that on_destroy does not run for this path, so on_destroyed_ reports
// only an end that came from elsewhere.
void MainWindow::destroy() {
  if (window_ == nullptr) return;
  GtkWidget* w = window_;
  g_signal_handlers_disconnect_by_data(w, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  // Cleared before the destroy call, so code that runs during the teardown already sees no window.
  window_ = nullptr;
  gtk_widget_destroy(w);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// The window manager needs the button, root position and time of a real press, so this works from
// the last one stored by on_button_press and does nothing before the first.
void MainWindow::begin_move_drag() {
  if (!last_press_ || window_ == nullptr) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), last_press_->button, last_press_->x_root,
                             last_press_->y_root, last_press_->time);
}

// Either the last state event or GTK's own answer is enough; with no window the result is false.
bool MainWindow::is_maximized() const {
  return window_ != nullptr && (maximized_ || gtk_window_is_maximized(GTK_WINDOW(window_)));
}

// Finds the resize zone under a point in view coordinates, or nothing in the interior and while
// maximized or fullscreen. With a 1200 by 800 view, border 5 and corner 14, the point (10, 2) is
// in the top strip and within 14 px of the left, so it gives north-west; (20, 2) gives north, and
// (1195, 400) gives east.
std::optional<GdkWindowEdge> MainWindow::edge_at(double x, double y) const {
  if (is_maximized() || fullscreen_) return std::nullopt;
  const double w = gtk_widget_get_allocated_width(view_);
  const double h = gtk_widget_get_allocated_height(view_);
  const double b = settings_.resize_border;
  const double c = settings_.resize_corner;
  const bool left = x < b, right = x >= w - b, top = y < b, bottom = y >= h - b;
  if (!left && !right && !top && !bottom) return std::nullopt;
  const bool near_left = x < c, near_right = x >= w - c, near_top = y < c, near_bottom = y >= h - c;
  // Corners are tested before plain edges, because a corner point also lies in an edge strip and
  // would otherwise resize in one direction only.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

void MainWindow::set_edge_cursor(std::optional<GdkWindowEdge> edge) {
  // Motion events come in quick succession, so a cursor is created only when the zone changes.
  if (edge == cursor_edge_) return;
  cursor_edge_ = edge;
  GdkWindow* gdk_window = gtk_widget_get_window(view_);
  if (gdk_window == nullptr) return;
  if (!edge) {
    // A null cursor makes the window use its parent's cursor again.
    gdk_window_set_cursor(gdk_window, nullptr);
    return;
  }
  const char* name = "default";
  switch (*edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      name = "nw-resize";
      break;
    case GDK_WINDOW_EDGE_NORTH:
      name = "n-resize";
      break;
    case GDK_WINDOW_EDGE_NORTH_EAST:
      name = "ne-resize";
      break;
    case GDK_WINDOW_EDGE_WEST:
      name = "w-resize";
      break;
    case GDK_WINDOW_EDGE_EAST:
      name = "e-resize";
      break;
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      name = "sw-resize";
      break;
    case GDK_WINDOW_EDGE_SOUTH:
      name = "s-resize";
      break;
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      name = "se-resize";
      break;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), name);
  gdk_window_set_cursor(gdk_window, cursor);
  // The GDK window keeps its own reference, so the one from the constructor call is dropped here.
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // GDK sends additional double and triple click events after the ordinary presses; those are left
  // alone.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // Stored for any button and before the zone test, so that a press the page receives can still
  // start a move through begin_move_drag.
  self->last_press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                            static_cast<int>(event->y_root), event->time};
  if (event->button != 1) return FALSE;
  auto edge = self->edge_at(event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(self->window_), *edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  // Stops the event, so the page does not also treat the start of a resize as a click.
  return TRUE;
}

gboolean MainWindow::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto edge = self->edge_at(event->x, event->y);
  self->set_edge_cursor(edge);
  // Inside a resize zone the page does not see the pointer, so it cannot put
  // its own cursor over ours.
  return edge ? TRUE : FALSE;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Configure events also arrive when the window merely moves; comparing with the last size keeps
  // those from reaching on_resized_.
  if (event->width != self->last_width_ || event->height != self->last_height_) {
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    if (self->on_resized_) self->on_resized_(event->width, event->height);
  }
  return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const auto state = event->new_window_state;
  self->maximized_ = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->minimized_ = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  self->fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Runs when GTK ends the window without destroy() having been called. The pointer is cleared
// before the callback, so a call to destroy() from there returns at once.
void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->window_ = nullptr;
  if (self->on_destroyed_) self->on_destroyed_();
}

}  // namespace tarnvik::host
