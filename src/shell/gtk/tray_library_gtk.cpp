/*
 * Opens the library and fills a table of function pointers by name, handing both out together only
 * when every name was found; otherwise the caller gets the reason as text. app_indicator_library
 * runs this once and gives the same outcome, success or error, to every later caller.
 */
#if defined(_WIN32)
#error "tray_library_gtk.cpp is for GTK desktops only"
#endif

#include "shell/gtk/tray_library_gtk.hpp"

#include <dlfcn.h>

#include <utility>

namespace tessaly::shell::gtk {
namespace {

std::string refusal(const char* file, const std::string& reason) {
  return std::string("tray icons need the library ") + file +
         " (Debian package libayatana-appindicator3-1), and it could not be loaded: " + reason;
}

// dlerror clears the error it reports and may reuse its buffer, so the text is copied at once.
std::string last_error(const char* fallback) {
  const char* error = ::dlerror();
  return error != nullptr ? std::string(error) : std::string(fallback);
}

// Sets `function` to the library's `name`; false when it has none.
template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
  (void)::dlerror();
  // Function is deduced from the table's field, which gives dlsym's untyped pointer the signature
  // declared in the library's header.
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

std::expected<AppIndicatorLibrary, std::string> AppIndicatorLibrary::load(const char* file) {
  (void)::dlerror();
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols from libraries loaded later.
  platform::LibraryHandle library(::dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!library) return std::unexpected(refusal(file, last_error("dlopen failed")));
  AppIndicatorFunctions functions;
  const std::pair<const char*, bool> found[] = {
      {"app_indicator_new", look_up(library.get(), "app_indicator_new", functions.make)},
      {"app_indicator_set_icon_full", look_up(library.get(), "app_indicator_set_icon_full", functions.set_icon_full)},
      {"app_indicator_set_title", look_up(library.get(), "app_indicator_set_title", functions.set_title)},
      {"app_indicator_set_status", look_up(library.get(), "app_indicator_set_status", functions.set_status)},
      {"app_indicator_set_menu", look_up(library.get(), "app_indicator_set_menu", functions.set_menu)},
  };
  // Every lookup has already run, in table order, so the error names the first missing function.
  for (const auto& [name, present] : found) {
    if (!present) return std::unexpected(refusal(file, std::string("it has no function ") + name));
  }
  return AppIndicatorLibrary(std::move(library), functions);
}

const std::expected<AppIndicatorLibrary, std::string>& app_indicator_library() {
  static const std::expected<AppIndicatorLibrary, std::string> library =
      AppIndicatorLibrary::load(kAppIndicatorLibrary);
  return library;
}

}  // namespace tessaly::shell::gtk
