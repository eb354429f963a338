// Tray icons on Linux: StatusNotifierItems over D-Bus, through Debian's
// libayatana-appindicator3, which the desktops' trays (KDE, GNOME's
// AppIndicator extension, xfce4-panel, waybar, ...) read. What the tray
// operations do is shared code (tray_service.cpp); this file only shows.
//
// What a StatusNotifierItem made by appindicator can and cannot carry:
// - the icon goes by file: the image is written as a PNG into a private
//   folder the host makes inside the icon's temp folder (tray.set_temp_dir_path;
//   else the user's runtime folder, else the system's temp folder) and the
//   item names that file (tray_files_gtk.hpp);
// - the title and the visibility (Status Active or Passive) are carried;
// - the tooltip is not: appindicator has no tooltip, so it is only kept;
// - clicks on the icon are the host's: a left or right click shows the menu,
//   whatever set_show_menu_on_left_click says, and tells the program nothing.
//   A middle click (SecondaryActivate) only activates an item of the menu
//   that is shown in it, so it is not turned into a click event either: no
//   click on the icon reaches the page; clicks on the menu's items do.
//
// The library is loaded when the first icon is made (tray_library_gtk.hpp):
// without it, every tray.new is refused and everything else works.
#if defined(_WIN32)
#error "tray_gtk.cpp is for GTK desktops only"
#endif

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "shell/services/tray/tray_service.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/pixbuf_gtk.hpp"
#include "shell/gtk/session_bus_gtk.hpp"
#include "shell/gtk/shell_window_gtk.hpp"
#include "shell/gtk/tray_files_gtk.hpp"
#include "shell/gtk/tray_library_gtk.hpp"

namespace tessaly::shell::gtk {
namespace {

// The icon an item without an image shows, from the desktop's icon theme.
constexpr const char* kGenericIconName = "application-x-executable";

// All the presenters' icon files, in one object that lives to the process's
// end: the program leaves with std::exit, so no window's presenter is
// destroyed then, and what is left goes at exit.
TrayIconFiles& icon_files() {
  static TrayIconFiles* const files = [] {
    auto* made = new TrayIconFiles;  // never destroyed: presenters may outlive statics
    std::atexit([] { icon_files().remove_all(); });
    return made;
  }();
  return *files;
}

// A PNG file of ours that goes when its owner does.
class IconFile {
 public:
  IconFile() = default;
  explicit IconFile(std::string path) : path_(std::move(path)) {}
  IconFile(IconFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  IconFile& operator=(IconFile&& other) noexcept {
    if (this != &other) {
      drop();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  IconFile(const IconFile&) = delete;
  IconFile& operator=(const IconFile&) = delete;
  ~IconFile() { drop(); }
  const std::string& path() const noexcept { return path_; }

 private:
  void drop() noexcept {
    if (!path_.empty()) icon_files().remove(path_);
    path_.clear();
  }
  std::string path_;
};

// The parent of the icon's private folder: the page's, else the user's
// runtime folder, else the system's temp folder.
std::string icon_parent(const TrayIcon& icon) {
  if (!icon.temp_dir.empty()) return icon.temp_dir;
  const char* runtime = g_get_user_runtime_dir();
  if (runtime != nullptr && g_file_test(runtime, G_FILE_TEST_IS_DIR)) return runtime;
  return g_get_tmp_dir();
}

class GtkTrayPresenter final : public TrayPresenter {
 public:
  explicit GtkTrayPresenter(ShellWindow& window) : window_(window) {}

  std::expected<void, std::string> add(TrayIcon& icon) override {
    // Without a bus GLib would start one for every icon: refused instead.
    if (!session_bus_known()) {
      return std::unexpected(std::string("tray icons need the desktop's session bus, and ") + kNoSessionBus);
    }
    const auto& library = app_indicator_library();
    if (!library) return std::unexpected(library.error());
    indicators_ = &library->functions();
    std::string name = "tessaly_tray_" + std::to_string(++count_) + "_";
    for (const char c : icon.id) name += g_ascii_isalnum(c) ? c : '_';
    Shown& shown = shown_[&icon];
    shown.indicator.reset(indicators_->make(name.c_str(), kGenericIconName,
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!shown.indicator) {
      shown_.erase(&icon);
      return std::unexpected(std::string("the tray icon could not be made"));
    }
    return update(icon);
  }

  std::expected<void, std::string> update(TrayIcon& icon) override {
    const auto found = shown_.find(&icon);
    if (found == shown_.end()) return std::unexpected(std::string("the tray icon is not shown"));
    Shown& shown = found->second;
    AppIndicator* indicator = shown.indicator.get();
    const char* description = icon.title ? icon.title->c_str() : "";

    if (icon.icon != shown.image || icon.temp_dir != shown.folder) {
      IconFile file;
      if (icon.icon) {
        auto written = write_icon(icon);
        if (!written) return std::unexpected(std::move(written.error()));
        file = std::move(*written);
      }
      indicators_->set_icon_full(indicator, file.path().empty() ? kGenericIconName : file.path().c_str(),
                                 description);
      // The old file goes once the item names the new one.
      shown.file = std::move(file);
      shown.image = icon.icon;
      shown.folder = icon.temp_dir;
    }
    indicators_->set_title(indicator, description);
    // A new menu makes the item register again with the host: only when it
    // is another.
    if (!shown.menu || icon.menu != shown.menu_source) set_menu(shown, icon);
    indicators_->set_status(indicator, icon.visible ? APP_INDICATOR_STATUS_ACTIVE
                                                    : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }

  void remove(TrayIcon& icon) override { shown_.erase(&icon); }

  // A menu entry has changed: the trays' menus are built again, once, after
  // the current call or activation (a tray item may be the one activated).
  void menus_changed() {
    if (shown_.empty() || rebuild_source_) return;
    rebuild_source_.reset(g_idle_add(
        [](gpointer self) {
          auto* presenter = static_cast<GtkTrayPresenter*>(self);
          (void)presenter->rebuild_source_.take();  // gone once this returns
          for (auto& [icon, shown] : presenter->shown_) presenter->set_menu(shown, *icon);
          return G_SOURCE_REMOVE;
        },
        this));
  }

 private:
  struct Shown {
    GObjectPtr<AppIndicator> indicator;
    GObjectPtr<GtkWidget> menu;
    std::shared_ptr<MenuEntry> menu_source;  // what `menu` shows
    std::shared_ptr<const RgbaImage> image;
    std::string folder;
    IconFile file;
  };

  std::expected<IconFile, std::string> write_icon(const TrayIcon& icon) {
    const auto pixbuf = pixbuf_from_rgba(*icon.icon);
    if (!pixbuf) return std::unexpected("the tray icon could not be made: " + pixbuf.error());
    gchar* raw_png = nullptr;
    gsize png_size = 0;
    GError* raw_error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf->get(), &raw_png, &png_size, "png", &raw_error, nullptr)) {
      const GErrorPtr error(raw_error);
      return std::unexpected("the tray icon could not be encoded as PNG: " + describe_error(*error.get()));
    }
    const GCharPtr png(raw_png);
    auto path = icon_files().write(icon_parent(icon), !icon.temp_dir.empty(),
                                   std::span<const char>(png.get(), png_size));
    if (!path) return std::unexpected(std::move(path.error()));
    return IconFile(std::move(*path));
  }

  void set_menu(Shown& shown, const TrayIcon& icon) {
    GtkWidget* menu = icon.menu && window_.menu_controller
                          ? build_gtk_menu(*window_.menu_controller, *icon.menu)
                          : gtk_menu_new();
    gtk_widget_show_all(menu);
    g_object_ref_sink(menu);
    indicators_->set_menu(shown.indicator.get(), GTK_MENU(menu));
    // The indicator holds the new menu; the old one goes.
    shown.menu.reset(menu);
    shown.menu_source = icon.menu;
  }

  ShellWindow& window_;
  std::map<const TrayIcon*, Shown> shown_;
  // The library's functions, from the first icon on: every icon shown was
  // made after the library was loaded.
  const AppIndicatorFunctions* indicators_ = nullptr;
  unsigned count_ = 0;
  SourceId rebuild_source_;  // removed with the presenter
};

}  // namespace

std::shared_ptr<TrayPresenter> make_tray_presenter(ShellWindow& window) {
  auto presenter = std::make_shared<GtkTrayPresenter>(window);
  window.tray_menus_changed = [presenter = presenter.get()] { presenter->menus_changed(); };
  return presenter;
}

}  // namespace tessaly::shell::gtk
