#pragma once
// The table of carried files: the built UI folder's contents that a
// production build carries inside the executable, and where they are served
// from. A development build carries none (its table is empty) and loads the
// UI from the development server instead.
//
// The table is generated at build time (cmake/embed-ui.cmake) as a C++ file
// of byte arrays; core/context/no_carried_ui.cpp is the empty table of a
// development build. Exactly one of the two is linked into an app.

#include <cstddef>
#include <span>
#include <string_view>

namespace tessaly {

struct CarriedFile {
  std::string_view path;          // relative to the built UI folder, '/'-separated, e.g. "assets/app.js"
  std::string_view content_type;  // content_type_for_path(path)
  std::span<const unsigned char> bytes;
  std::string_view sha256;        // of the bytes, lower-case hexadecimal
};

using CarriedFiles = std::span<const CarriedFile>;

// The table this executable was built with; sorted by path, no path twice.
CarriedFiles carried_ui_files() noexcept;

// The built UI folder, relative to the desktop app's project folder. The
// build reads this line for the default of TESSALY_UI_DIST (cmake/embed-ui.cmake).
inline constexpr std::string_view kBuiltUiFolder = "../dist";

// The scheme the GTK app serves its carried files under ("tessaly://localhost/").
// WebView2 cannot serve a scheme of its own without registering it when its
// environment is created, so the Windows app serves them for a host name of
// its own under https instead; ".localhost" names never leave the machine.
inline constexpr std::string_view kAppScheme = "tessaly";
inline constexpr std::string_view kCarriedUiUrlGtk = "tessaly://localhost/";
inline constexpr std::string_view kCarriedUiUrlWindows = "https://tessaly.localhost/";

namespace detail {

constexpr bool ends_with_ci(std::string_view text, std::string_view suffix) noexcept {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace detail

// The content type a carried file is served with, by its extension (case
// does not matter); text types say they are UTF-8. Unknown extensions are
// served as bytes.
constexpr std::string_view content_type_for_path(std::string_view path) noexcept {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
  };
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const Entry& entry : kTypes) {
    if (detail::ends_with_ci(name, entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace tessaly
