#pragma once
// The tray's library, libayatana-appindicator3 (and the dbusmenu and
// indicator libraries under it), loaded when a page first asks for a tray
// icon instead of with the program: most sessions never show one, and the
// program runs fully without it. Every function the tray calls in it is
// looked up here, once.

#include <libayatana-appindicator/app-indicator.h>

#include <expected>
#include <utility>
#include <string>

#include "platform/handles_posix.hpp"

namespace tessaly::shell::gtk {

// The library's file, as its Debian package (libayatana-appindicator3-1)
// installs it.
inline constexpr const char* kAppIndicatorLibrary = "libayatana-appindicator3.so.1";

struct AppIndicatorFunctions {
  decltype(&app_indicator_new) make = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
};

class AppIndicatorLibrary {
 public:
  // Loads `file` and looks up every function; the error says which step
  // failed: "tray icons need the library {file} (Debian package
  // libayatana-appindicator3-1), and it could not be loaded: {reason}".
  static std::expected<AppIndicatorLibrary, std::string> load(const char* file);

  const AppIndicatorFunctions& functions() const noexcept { return functions_; }

 private:
  AppIndicatorLibrary(platform::LibraryHandle library, AppIndicatorFunctions functions)
      : library_(std::move(library)), functions_(functions) {}

  // Loaded never to be unmapped (RTLD_NODELETE): the types it registers
  // with GObject stay registered after it is closed.
  platform::LibraryHandle library_;
  AppIndicatorFunctions functions_;
};

// The process's one copy of kAppIndicatorLibrary, loaded on the first call;
// the outcome is kept, so a missing library is looked for once.
const std::expected<AppIndicatorLibrary, std::string>& app_indicator_library();

}  // namespace tessaly::shell::gtk
