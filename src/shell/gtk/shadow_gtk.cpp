// The drop shadow of a frameless window. X draws no shadow of its own: GTK
// draws one around a window that draws its own frame, in a margin outside
// the content, and tells the window manager through _GTK_FRAME_EXTENTS where
// the window proper is, so that placement, maximizing and snapping ignore
// the margin. Only a composited desktop whose window manager reads that
// property shows such a shadow as one (GNOME's, xfwm4, KWin, every Wayland
// compositor); elsewhere (openbox, a bare X server) GTK would paint a solid
// border instead, so there the window stays without a shadow.
#if defined(_WIN32)
#error "shadow_gtk.cpp is for GTK desktops only"
#endif

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/shell_window_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

// The frame stays out of sight: no title bar, no rounded corners, and the
// window's own background only where the page is not transparent.
constexpr const char* kShadowStyle =
    "window.tessaly-shadow decoration { border-radius: 0; }"
    "window.tessaly-shadow.tessaly-transparent { background-color: transparent; }";

bool desktop_shows_client_shadows(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
  if (!gdk_screen_is_composited(screen)) return false;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen)) {
    return gdk_x11_screen_supports_net_wm_hint(
               screen, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS")) != FALSE;
  }
#endif
  return true;  // Wayland: the compositor always places client frames
}

}  // namespace

bool wants_client_shadow(GtkWindow* window, const WindowConfig& config) {
  return config.shadow && !config.decorations && !config.fullscreen &&
         desktop_shows_client_shadows(window);
}

void add_client_shadow(GtkWindow* window, const WindowConfig& config) {
  // A title bar that is never shown makes GTK draw the frame itself, which
  // is then only the shadow margin (and its resize borders).
  GtkWidget* no_title_bar = gtk_event_box_new();
  gtk_widget_set_no_show_all(no_title_bar, TRUE);
  gtk_window_set_titlebar(window, no_title_bar);
  gtk_window_set_decorated(window, TRUE);

  static const GObjectPtr<GtkCssProvider> style = [] {
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kShadowStyle, -1, nullptr);
    return provider;
  }();
  GtkStyleContext* context = gtk_widget_get_style_context(GTK_WIDGET(window));
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(style.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(context, "tessaly-shadow");
  if (config.transparent) gtk_style_context_add_class(context, "tessaly-transparent");
}

}  // namespace tessaly::shell::gtk
