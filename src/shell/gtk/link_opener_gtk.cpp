// The link opener on GTK desktops: GIO's default handlers, and the
// freedesktop file manager interface over D-Bus. Only GTK/GIO code lives here.
#if defined(_WIN32)
#error "link_opener_gtk.cpp is for GTK desktops only"
#endif

#include "shell/gtk/link_opener_gtk.hpp"

#include <gio/gio.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/session_bus_gtk.hpp"
#include "shell/services/reveal.hpp"

namespace tessaly::shell::gtk {
namespace {

// Long enough for a file manager that D-Bus has to start first.
constexpr int kFileManagerTimeoutMs = 10000;

// "{step}: {GLib's message} ({domain} {code})"; a call that failed without
// saying why gets `otherwise` instead.
std::string failure(const std::string& step, const GErrorPtr& error, const char* otherwise) {
  return step + ": " + (error ? describe_error(*error.get()) : std::string(otherwise));
}

std::expected<void, std::string> launch_default(const char* uri) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &raw_error)) return {};
  const GErrorPtr error(raw_error);
  return std::unexpected(
      failure("the default handler could not open " + std::string(uri), error, "no default handler"));
}

// Asks the session's file manager to show the item selected in its folder.
std::expected<void, std::string> show_in_file_manager(GFile* item) {
  // Asking GLib for a bus that is not there would start one, every time.
  if (!session_bus_known()) return std::unexpected(std::string("the session bus could not be reached: ") + kNoSessionBus);
  GError* raw_error = nullptr;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  const GErrorPtr bus_error(raw_error);
  if (!bus) return std::unexpected(failure("the session bus could not be reached", bus_error, "no reason given"));

  const GCharPtr uri(g_file_get_uri(item));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.get());
  raw_error = nullptr;
  // The floating parameters are the call's; the result is ours.
  const VariantPtr result(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &raw_error));
  const GErrorPtr call_error(raw_error);
  if (!result) {
    return std::unexpected(failure("the file manager's ShowItems call failed", call_error, "no reason given"));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> GioLinkOpener::open_url(const std::string& url) {
  // GIO's own error for a scheme nobody handles ("Operation not supported")
  // does not tell the page what is missing.
  if (const GCharPtr scheme{g_uri_parse_scheme(url.c_str())}) {
    const GCharPtr lower(g_ascii_strdown(scheme.get(), -1));
    const GObjectPtr<GAppInfo> handler(g_app_info_get_default_for_uri_scheme(lower.get()));
    if (!handler) {
      return std::unexpected("no application is set to open " + std::string(lower.get()) + ": links");
    }
  }
  return launch_default(url.c_str());
}

std::expected<void, std::string> GioLinkOpener::reveal_item_in_dir(const std::string& path) {
  if (auto checked = check_item_to_reveal(path, path); !checked) return checked;
  const GObjectPtr<GFile> item(g_file_new_for_path(path.c_str()));
  const auto shown = show_in_file_manager(item.get());
  if (shown) return {};

  // Without a file manager on the bus, open the containing folder with the
  // default handler for folders; the item cannot be selected then.
  const GObjectPtr<GFile> parent(g_file_get_parent(item.get()));
  const GCharPtr folder(g_file_get_uri(parent ? parent.get() : item.get()));
  if (auto opened = launch_default(folder.get()); !opened) {
    return std::unexpected(shown.error() + "; then " + opened.error());
  }
  g_message("%s is shown by its folder only: %s", path.c_str(), shown.error().c_str());
  return {};
}

}  // namespace tessaly::shell::gtk
