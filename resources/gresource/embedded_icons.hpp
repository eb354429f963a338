#pragma once
// The application icon, embedded in tessaly-desktop as a GResource bundle
// (target tessaly_resources). The bundle registers itself with GIO before
// main() runs, so any GIO/GDK call can open the images by resource path,
// e.g. gdk_pixbuf_new_from_resource("/com/brenvik/tessaly/icons/32.png").
// Every image is a square 32-bit RGBA PNG.
#include <array>
#include <string>

namespace tessaly::resources {

inline constexpr const char* kIconResourcePrefix = "/com/brenvik/tessaly/icons/";

// The embedded sizes in pixels, smallest first.
inline constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// Resource path of the embedded image of the given size; the size should be
// one of kIconSizes (no image exists under any other path).
inline std::string icon_resource_path(int size) {
  return kIconResourcePrefix + std::to_string(size) + ".png";
}

}  // namespace tessaly::resources
