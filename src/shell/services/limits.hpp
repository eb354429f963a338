#pragma once
// How much a page can make the host hold. Every bound a page's calls meet
// lives here, so that the documented numbers and the checked ones are the
// same. Each is far above what a real page uses and low enough that a page
// stuck in a loop, or a hostile one, cannot take the host's memory with it.
// The controllers take their bound as a parameter (defaulting to these), so
// that tests can reach a limit with a few small objects.

#include <cstddef>
#include <cstdint>

namespace tessaly::shell {

// Decoded image bytes (4 · width · height each) one page may hold in its
// window's resource table: four of the largest images the codec takes
// (kMaxImagePixels, 64 MiB each).
inline constexpr std::uint64_t kMaxPageImageBytes = 256u * 1024 * 1024;

// Menus and menu items (every entry, submenus and predefined items too) one
// page may have made and still hold.
inline constexpr std::size_t kMaxPageMenuEntries = 10'000;

// Tray icons one window may show at a time.
inline constexpr std::size_t kMaxTrayIcons = 32;

// Listeners one page may register for one event name (of each kind: window
// events and application events).
inline constexpr std::size_t kMaxListenersPerEvent = 10'000;

// The longest event name, in bytes.
inline constexpr std::size_t kMaxEventNameBytes = 256;

// The largest payload a page may emit, as JSON text. An event is encoded
// again for every page that listens to it and goes through each page's
// bridge script as one message; data of this size belongs in a command's
// answer or a file, not an event.
inline constexpr std::size_t kMaxEventPayloadBytes = 1024 * 1024;

// The bounds a window's resource table and its controllers keep.
struct ResourceLimits {
  std::uint64_t image_bytes = kMaxPageImageBytes;
  std::size_t menu_entries = kMaxPageMenuEntries;
  std::size_t tray_icons = kMaxTrayIcons;
};

}  // namespace tessaly::shell
