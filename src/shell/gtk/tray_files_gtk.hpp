#pragma once
// The tray icons' picture files on Linux. The tray host reads each icon from
// a file it is named, so the host writes them where no other user can plant
// or read a name: a private folder (mode 0700) made with mkdtemp inside the
// parent folder, and each file made there anew (O_EXCL, O_NOFOLLOW, 0600).
// A file goes when its icon no longer shows it; a private folder goes with
// its last file, and whatever is left goes with this object. A crash leaves
// the private folders with their files.
#if defined(_WIN32)
#error "tray_files_gtk.hpp is for GTK desktops only"
#endif

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>

namespace tessaly::shell::gtk {

class TrayIconFiles {
 public:
  TrayIconFiles() = default;
  TrayIconFiles(const TrayIconFiles&) = delete;
  TrayIconFiles& operator=(const TrayIconFiles&) = delete;
  ~TrayIconFiles() { remove_all(); }

  // Writes `png` as a new file in this object's private folder inside
  // `parent` (made on first use) and returns the file's path. A
  // `page_chosen` parent is checked again here to be the user's own folder.
  std::expected<std::string, std::string> write(const std::string& parent, bool page_chosen,
                                                std::span<const char> png);
  // Removes a file `write` made, and its private folder if it was the last.
  void remove(const std::string& path) noexcept;
  // Removes every file and private folder this object made.
  void remove_all() noexcept;

 private:
  struct Folder {
    std::string path;
    std::set<std::string> files;
  };
  std::expected<Folder*, std::string> folder_in(const std::string& parent, bool page_chosen);

  std::map<std::string, Folder> folders_;  // by parent
  unsigned written_ = 0;
};

}  // namespace tessaly::shell::gtk
