#pragma once
// WebKit's web and network processes are programs of its own, started from
// this process with its environment. Their dynamic loader spends most of its
// time looking up the symbols of the same library this program names first
// in its own list (see src/shell/gtk/CMakeLists.txt), which is far down
// theirs. While a HelperPreload lives, LD_PRELOAD names that library's file
// as this process loaded it, so that a helper started meanwhile tries it
// first too: it loads nothing more (the helpers load that library anyway)
// and every symbol binds where it did. Its destructor puts the variable
// back as it was.
//
// The environment is the whole process's: make one on the main thread,
// around the calls that start the helpers, and start no other child while
// it lives.
#if defined(_WIN32)
#error "helper_preload_gtk.hpp is for GTK desktops only"
#endif

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell::gtk {

// The path of the loaded library whose file is named `file_name` (no
// folder: "libc.so.6"), or nothing when this process has not loaded it.
std::optional<std::string> loaded_library_path(std::string_view file_name);

class HelperPreload {
 public:
  // `file_names`: library file names, ':'-separated; those this process has
  // not loaded are left out, and with none loaded nothing changes. A
  // preload the user set stays in front.
  explicit HelperPreload(std::string_view file_names);
  HelperPreload(const HelperPreload&) = delete;
  HelperPreload& operator=(const HelperPreload&) = delete;
  ~HelperPreload();

  // The paths it added to LD_PRELOAD, ':'-separated; empty when none.
  const std::string& added() const { return added_; }

 private:
  std::string added_;
  std::optional<std::string> previous_;
};

}  // namespace tessaly::shell::gtk
