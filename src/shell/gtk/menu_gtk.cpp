// Menus on Linux: the shared menu model drawn as GTK menus, a context menu
// (GtkMenu) over the web view or a menu bar (GtkMenuBar) above it, and the
// page's resource table, emptied when the page goes away. What the menu
// operations do is shared code (menu_service.cpp); this file only draws.
#if defined(_WIN32)
#error "menu_gtk.cpp is for GTK desktops only"
#endif

#include <gdk/gdkkeysyms.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/services/images/image_service.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/pixbuf_gtk.hpp"
#include "shell/gtk/shell_window_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

// The size menu icons are drawn at.
constexpr int kMenuIconSize = 16;

// User data of one item's "activate" handler. The shared pointer keeps the entry alive for as long
// as the item is connected; the controller is not owned and has to outlive the item.
struct Binding {
  MenuController* controller;
  std::shared_ptr<MenuEntry> entry;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* binding = static_cast<const Binding*>(data);
  // Held here: the activation may drop the menu's last other reference.
  const std::shared_ptr<MenuEntry> entry = binding->entry;
  binding->controller->activate(*entry);
}

// Tries a single character first, then the named keys, then the function keys. 0 means the key has
// no match, and build_item then leaves the item without a shortcut.
guint keyval_of(const std::string& key) {
  if (key.size() == 1) {
    char c = key[0];
    // Letters go in as lower case because Shift travels separately in the modifiers: "A" gives the
    // keyval of a, while "5" passes unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The step through unsigned char keeps a byte above 127 from turning into a huge code point by
    // sign extension.
    return gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)));
  }
  static constexpr std::pair<std::string_view, guint> kNamed[] = {
      {"Enter", GDK_KEY_Return},      {"Escape", GDK_KEY_Escape},   {"Tab", GDK_KEY_Tab},
      {"Space", GDK_KEY_space},       {"Backspace", GDK_KEY_BackSpace},
      {"Delete", GDK_KEY_Delete},     {"Insert", GDK_KEY_Insert},   {"Home", GDK_KEY_Home},
      {"End", GDK_KEY_End},           {"PageUp", GDK_KEY_Page_Up},  {"PageDown", GDK_KEY_Page_Down},
      {"Up", GDK_KEY_Up},             {"Down", GDK_KEY_Down},       {"Left", GDK_KEY_Left},
      {"Right", GDK_KEY_Right},       {"Plus", GDK_KEY_plus},
  };
  for (const auto& [name, keyval] : kNamed) {
    if (name == key) return keyval;
  }
  // A lone "F" has already returned as a letter. The function keyvals are consecutive, so "F5"
  // gives GDK_KEY_F1 + 4.
  if (key[0] == 'F') return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
  return 0;
}

// The flags gather in an int because or-ing GdkModifierType values yields one in C++. Alt is Mod1
// to GDK 3, which has no mask named after it.
GdkModifierType modifiers_of(const Accelerator& accelerator) {
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// Null for an image no pixbuf can be made of: the item goes without it.
GtkWidget* icon_widget(const RgbaImage& icon) {
  const auto pixbuf = pixbuf_from_rgba(icon);
  if (!pixbuf) {
    g_warning("a menu icon is left out: %s", pixbuf.error().c_str());
    return nullptr;
  }
  const GObjectPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(pixbuf->get(), kMenuIconSize, kMenuIconSize, GDK_INTERP_BILINEAR));
  return scaled ? gtk_image_new_from_pixbuf(scaled.get()) : nullptr;
}

// Declared ahead because build_item and build_menu call each other for nested menus.
GtkWidget* build_menu(MenuController& controller, const MenuEntry& menu, GtkAccelGroup* accel);

// One item of a menu. `accel`, when given, makes the accelerator work while
// the menu is shown as the window's bar; in a context menu it is only shown.
GtkWidget* build_item(MenuController& controller, const std::shared_ptr<MenuEntry>& entry,
                      GtkAccelGroup* accel) {
  if (entry->kind() == MenuKind::predefined && entry->action == PredefinedAction::separator) {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* item = nullptr;
  if (entry->kind() == MenuKind::check) {
    item = gtk_check_menu_item_new();
    // Before the handler is connected: setting the state activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry->checked ? TRUE : FALSE);
  } else {
    item = gtk_menu_item_new();
  }
  // The text as it is: no mnemonic underscores.
  GtkWidget* label = gtk_accel_label_new(entry->text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GtkWidget* image = entry->kind() == MenuKind::icon && entry->icon ? icon_widget(*entry->icon) : nullptr;
  if (image != nullptr) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  gtk_widget_set_sensitive(item, entry->enabled ? TRUE : FALSE);

  if (entry->holds_entries()) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(controller, *entry, accel));
    return item;
  }
  if (entry->accelerator) {
    const guint key = keyval_of(entry->accelerator->key);
    const GdkModifierType mods = modifiers_of(*entry->accelerator);
    if (key != 0) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
      if (accel != nullptr) {
        gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      }
    }
  }
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item_activate), new Binding{&controller, entry},
      [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
      static_cast<GConnectFlags>(0));
  return item;
}

// Builds the whole tree below `menu` recursively and returns it unshown and floating, for the
// caller to attach or sink. The entry `menu` itself gets no item.
GtkWidget* build_menu(MenuController& controller, const MenuEntry& menu, GtkAccelGroup* accel) {
  GtkWidget* shell = gtk_menu_new();
  if (accel != nullptr) gtk_menu_set_accel_group(GTK_MENU(shell), accel);
  for (const auto& entry : menu.entries()) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(controller, entry, accel));
  }
  return shell;
}

gboolean destroy_later(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// A closed context menu goes once its item's activation has run (GTK
// activates the item after it closes the menu). The source holds a
// reference to the menu until it is gone.
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_later, g_object_ref(menu), unref_object);
}

class GtkMenuPresenter final : public MenuPresenter {
 public:
  explicit GtkMenuPresenter(ShellWindow& window, GtkBox* layout)
      : window_(window), layout_(layout) {}

  std::expected<void, std::string> popup(std::shared_ptr<MenuEntry> menu,
                                         std::optional<MenuPoint> at) override {
    GtkWidget* toplevel = window_.window != nullptr ? GTK_WIDGET(window_.window) : nullptr;
    GdkWindow* surface = toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
    if (surface == nullptr || !gtk_widget_get_mapped(toplevel)) {
      return std::unexpected(std::string("the menu cannot be shown: the window is not shown"));
    }
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
      // From the web view's corner to the window's.
      gtk_widget_translate_coordinates(GTK_WIDGET(window_.view), toplevel, static_cast<int>(at->x),
                                       static_cast<int>(at->y), &rect.x, &rect.y);
    } else {
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
      gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
    }
    GtkWidget* shell = build_menu(*window_.menu_controller, *menu, nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(shell), GTK_WIDGET(window_.view), nullptr);
    g_signal_connect(shell, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
    gtk_widget_show_all(shell);
    gtk_menu_popup_at_rect(GTK_MENU(shell), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    if (!gtk_widget_get_visible(shell)) {
      gtk_widget_destroy(shell);
      return std::unexpected(
          std::string("the menu cannot be shown: another program holds the mouse or keyboard"));
    }
    return {};
  }

  // Rebuilds at once, unlike menus_changed. A null menu takes the bar away.
  void set_window_menu(std::shared_ptr<MenuEntry> menu) override {
    window_menu_ = std::move(menu);
    rebuild_bar();
  }

  void menus_changed() override {
    if (window_.tray_menus_changed) window_.tray_menus_changed();
    // Once, after the current call or activation: a bar item may be the one
    // being activated.
    if (!window_menu_ || rebuild_source_) return;
    rebuild_source_.reset(g_idle_add(
        [](gpointer self) {
          auto* presenter = static_cast<GtkMenuPresenter*>(self);
          (void)presenter->rebuild_source_.take();  // gone once this returns
          presenter->rebuild_bar();
          return G_SOURCE_REMOVE;
        },
        this));
  }

  // Editing commands go to the web view and act on its focused content; the others go to the
  // window. The pointers are checked because the GTK objects can be gone before this presenter is.
  void perform(PredefinedAction action) override {
    const auto edit = [this](const char* command) {
      if (window_.view != nullptr) webkit_web_view_execute_editing_command(window_.view, command);
    };
    switch (action) {
      case PredefinedAction::separator: break;
      case PredefinedAction::undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
      case PredefinedAction::redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
      case PredefinedAction::cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
      case PredefinedAction::copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
      case PredefinedAction::paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
      case PredefinedAction::select_all: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
      case PredefinedAction::minimize: if (window_.window) window_.minimize(); break;
      case PredefinedAction::maximize:
        // Works as a toggle: a maximized window is restored.
        if (window_.window) window_.is_maximized() ? window_.unmaximize() : window_.maximize();
        break;
      case PredefinedAction::close_window: if (window_.window) window_.close(); break;
    }
  }

 private:
  void rebuild_bar() {
    if (window_.window == nullptr) return;
    if (bar_ != nullptr) gtk_widget_destroy(bar_);
    bar_ = nullptr;
    if (accel_) gtk_window_remove_accel_group(window_.window, accel_.get());
    accel_.reset();
    if (!window_menu_) return;
    accel_.reset(gtk_accel_group_new());
    gtk_window_add_accel_group(window_.window, accel_.get());
    GtkWidget* menu_bar = gtk_menu_bar_new();
    for (const auto& entry : window_menu_->entries()) {
      GtkWidget* item = build_item(*window_.menu_controller, entry, accel_.get());
      g_signal_connect(item, "select", G_CALLBACK(scroll_to_item), nullptr);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar), item);
    }
    bar_ = scrolling_bar(menu_bar);
    // Above the web view, which gives up the height: the window keeps its size.
    gtk_box_pack_start(layout_, bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(layout_, bar_, 0);
    gtk_widget_show_all(bar_);
  }

  // A GtkMenuBar asks for the width of all its items and does not wrap: a bar
  // wider than the window would widen it, past the screen and past what X
  // takes. Its width stops at the scrolled window, which shows no scrollbar
  // (one would take height from the page or cover the items) and takes its
  // height from the bar. Items past the right edge come into view by the
  // wheel over the bar, either way it turns, or when selected from the
  // keyboard.
  static GtkWidget* scrolling_bar(GtkWidget* menu_bar) {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_NONE);
    g_signal_connect(scrolled, "scroll-event", G_CALLBACK(scroll_sideways), nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), menu_bar);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(scrolled))), GTK_SHADOW_NONE);
    return scrolled;
  }

  // A bar only scrolls sideways, so the wheel's up and down move it too, by
  // the step GTK gives the bar's width. Sideways turns are GTK's own.
  static gboolean scroll_sideways(GtkWidget* scrolled, GdkEventScroll* event, gpointer) {
    double steps = 0;
    if (event->direction == GDK_SCROLL_UP) steps = -1;
    if (event->direction == GDK_SCROLL_DOWN) steps = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) steps = event->delta_y;
    if (steps == 0) return FALSE;
    GtkAdjustment* along = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled));
    gtk_adjustment_set_value(along, gtk_adjustment_get_value(along) +
                                        steps * gtk_adjustment_get_step_increment(along));
    return TRUE;
  }

  // A bar item selected past the visible part (keyboard, or a submenu opened
  // by its accelerator) scrolls into view. Items lie in the bar's
  // coordinates, which are the scrolled window's horizontal ones.
  static void scroll_to_item(GtkMenuItem* item, gpointer) {
    GtkWidget* scrolled = gtk_widget_get_ancestor(GTK_WIDGET(item), GTK_TYPE_SCROLLED_WINDOW);
    if (scrolled == nullptr) return;
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(item), &at);
    gtk_adjustment_clamp_page(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled)),
                              at.x, at.x + at.width);
  }

  ShellWindow& window_;
  GtkBox* layout_;
  std::shared_ptr<MenuEntry> window_menu_;
  GtkWidget* bar_ = nullptr;  // the menu bar's scrolled window, owned by the layout
  GObjectPtr<GtkAccelGroup> accel_;
  SourceId rebuild_source_;  // removed with the presenter
};

// A page that goes (navigation, reload) takes its handles with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && window.resources) window.resources->clear();
}

}  // namespace

// Passes no accelerator group, so shortcuts are displayed but not active. The controller has to
// outlive the returned menu.
GtkWidget* build_gtk_menu(MenuController& controller, const MenuEntry& menu) {
  return build_menu(controller, menu, nullptr);
}

MenuLayout make_menu_layout(ShellWindow& window) {
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(layout), GTK_WIDGET(window.view), TRUE, TRUE, 0);
  // The window entry outlives the view whose handler reads it.
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  return MenuLayout{.box = layout, .presenter = std::make_shared<GtkMenuPresenter>(window, GTK_BOX(layout))};
}

}  // namespace tessaly::shell::gtk
