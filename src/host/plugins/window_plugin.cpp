// The current window's operations for the page's own title bar.
#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "window"; }

  bool handle(PluginCall& call) override {
    GtkWindow* w = shell_.window();
    const std::string& op = call.operation;
    // Checked before the operation's name, so with the window gone even an unknown operation is
    // claimed and rejected.
    if (w == nullptr) {
      call.responder.reject("The window is closed");
      return true;
    }
    if (op == "minimize") {
      gtk_window_iconify(w);
    } else if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
      } else {
        gtk_window_maximize(w);
      }
    } else if (op == "unmaximize") {
      gtk_window_unmaximize(w);
    } else if (op == "close") {
      // Answer first: closing takes the page with it.
      resolve_json(call.responder, nullptr);
      // The close waits until the main loop is idle, after this handler has returned. The extra
      // reference keeps the window object valid until then, and the callback releases it.
      g_idle_add(
          [](gpointer win) {
            gtk_window_close(GTK_WINDOW(win));
            g_object_unref(win);
            return G_SOURCE_REMOVE;
          },
          g_object_ref(w));
      return true;
    } else if (op == "start_dragging") {
      shell_.begin_move_drag();
    } else {
      // `query` sends its own answer, so this path must not reach the null answer below.
      return query(call, w);
    }
    // Shared by the operations that just act on the window and have no value to give back.
    resolve_json(call.responder, nullptr);
    return true;
  }

 private:
  // Answers the read-only operations. An unknown name returns false before anything is sent, which
  // leaves the responder unused.
  bool query(PluginCall& call, GtkWindow* w) {
    const std::string& op = call.operation;
    // There is no GDK window until the widget is realized; the empty state then reads as neither
    // minimized nor fullscreen.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    const auto state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
    nlohmann::json out;
    if (op == "is_maximized") {
      // GTK's gboolean is an int, so without the cast the page would get 1 or 0 instead of true or
      // false.
      out = static_cast<bool>(gtk_window_is_maximized(w));
    } else if (op == "is_minimized") {
      out = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    } else if (op == "is_fullscreen") {
      out = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    } else if (op == "is_focused") {
      out = static_cast<bool>(gtk_window_is_active(w));
    } else if (op == "is_visible") {
      out = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)));
    } else if (op == "is_decorated") {
      out = static_cast<bool>(gtk_window_get_decorated(w));
    } else if (op == "is_resizable") {
      out = static_cast<bool>(gtk_window_get_resizable(w));
    } else if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable" ||
               op == "is_enabled") {
      // Fixed answers that don't depend on the window's state.
      out = true;
    } else if (op == "is_always_on_top") {
      out = false;
    } else if (op == "title") {
      const char* t = gtk_window_get_title(w);
      // A window without a title gives null, which must not be turned into a string.
      out = t != nullptr ? t : "";
    } else if (op == "scale_factor") {
      out = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    } else if (op == "inner_size" || op == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      // GTK counts in logical pixels and the answer is in device pixels: 800 by 600 at scale 2
      // gives 1600 by 1200. Inner and outer size get the same numbers.
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      out = {{"width", width * scale}, {"height", height * scale}};
    } else if (op == "inner_position" || op == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      // Scaled like the size: x 100 at scale 2 is answered as 200.
      const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      out = {{"x", x * scale}, {"y", y * scale}};
    } else if (op == "theme") {
      // The page gets null here, not a theme name.
      out = nullptr;
    } else {
      return false;
    }
    resolve_json(call.responder, out);
    return true;
  }

  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin(Shell& shell) { return std::make_unique<WindowPlugin>(shell); }

}  // namespace tarnvik::host
