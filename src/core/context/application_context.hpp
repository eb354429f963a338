#pragma once
// The application context: the fixed description of the application that the
// window shell runs it by. Every value is a constant of the build.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/access_policy.hpp"
#include "core/context/carried_ui.hpp"
#include "core/context/url.hpp"

namespace tessaly {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // empty when absent
  std::string build_metadata;  // empty when absent
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (no leading zeros, no sign).
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct Identity {
  std::string product_name;
  std::string version;
  SemanticVersion semantic_version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string author;
};

enum class Theme { system, light, dark };

struct WindowConfig {
  std::string label;
  bool create_at_start = true;
  std::string title;
  std::string page;  // relative to the UI source
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool centered = true;
  bool fit_to_screen = false;
  bool decorations = false;
  bool transparent = true;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focusable = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop = true;
  Theme theme = Theme::system;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool browser_extensions = false;
  bool javascript = true;
};

struct UiSource {
  Url dev_server;
  // Where a production build's carried files come from, relative to the
  // project folder; cmake/embed-ui.cmake reads the same folder by default.
  std::string built_ui_folder;
  // The table of carried files: empty in a development build, which loads
  // the UI from dev_server. When it holds files, the pages come from the
  // table alone and the development server is not the UI source at all.
  CarriedFiles carried_files;
};

struct PackagingSettings {
  std::vector<std::string> icons;  // relative to the project folder, in order
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

struct ApplicationContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  UiSource ui_source;
  std::string content_security_policy;
  PackagingSettings packaging;
  std::optional<WindowIcon> default_window_icon;
  AccessPolicy access_policy;
};

// Loads the default window icon at the large-icon size from the executable's
// own icon; nullopt when loading fails. The entry point passes its
// platform's loader; binaries without an icon of their own pass no_window_icon.
using IconLoader = std::optional<WindowIcon> (*)();

inline std::optional<WindowIcon> no_window_icon() { return std::nullopt; }

// The large-icon size the default window icon is loaded at, before the
// platform says otherwise.
inline constexpr int kLargeIconFallbackSize = 32;

// Fills the context with the constants of the build, the icon `load_icon`
// gives (none when it is null) and the table of carried files the
// executable was built with (carried_ui_files(); empty for a development build). Throws std::runtime_error when a constant does not parse (the UI
// source URL or the version); that can only happen if the constants are
// edited badly, and it is fatal at start-up.
ApplicationContext build_application_context(IconLoader load_icon, CarriedFiles carried = {});

}  // namespace tessaly
