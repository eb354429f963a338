/*
 * Keeps one private folder per parent in folders_, with the paths of the icon files still in it.
 * write gets the folder through folder_in, creates a file and records it before filling it, so
 * that remove can undo a half-written one. remove looks a file up by its path and drops the folder
 * with its last file, while remove_all clears everything. Nothing here locks, so calls must not
 * overlap.
 */
#include "shell/gtk/tray_files_gtk.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/handles_posix.hpp"
#include "shell/services/tray/tray_service.hpp"

namespace tessaly::shell::gtk {
namespace {

std::string errno_text(const char* step, int code) {
  return std::string("(") + step + ": " + std::strerror(code) + ", errno " + std::to_string(code) + ")";
}

}  // namespace

std::expected<TrayIconFiles::Folder*, std::string> TrayIconFiles::folder_in(const std::string& parent,
                                                                            bool page_chosen) {
  // Later icons under this parent skip the check and mkdtemp. Map entries do not move, so the
  // returned pointer holds until this entry is erased.
  if (const auto found = folders_.find(parent); found != folders_.end()) return &found->second;
  // Checked again now: the folder may have been replaced since the page
  // named it.
  if (page_chosen) {
    if (auto owned = check_tray_temp_dir_owner(parent); !owned) {
      return std::unexpected("the tray icon's folder " + parent + " is refused: " + owned.error());
    }
  }
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "tessaly-tray-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and fails on any name that is
  // there already, a link included.
  if (::mkdtemp(name.data()) == nullptr) {
    return std::unexpected("the tray icons' folder could not be made in " + parent + " " +
                           errno_text("mkdtemp", errno));
  }
  Folder& folder = folders_[parent];
  folder.path = name.data();
  return &folder;
}

std::expected<std::string, std::string> TrayIconFiles::write(const std::string& parent, bool page_chosen,
                                                             std::span<const char> png) {
  auto folder = folder_in(parent, page_chosen);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // A new name for every picture: hosts keep what they read under a name.
  const std::string path = (*folder)->path + "/icon-" + std::to_string(++written_) + ".png";
  const platform::ScopedFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd) {
    // Saved before rmdir can change errno. No recorded files means this call made the folder,
    // since remove erases a folder once it is empty.
    const int code = errno;
    if ((*folder)->files.empty()) {
      ::rmdir((*folder)->path.c_str());
      folders_.erase(parent);
    }
    return std::unexpected("the tray icon could not be written to " + path + " " + errno_text("open", code));
  }
  (*folder)->files.insert(path);
  // One write may take only part: of 5000 bytes, a result of 4096 leaves 904 for the next round.
  std::size_t done = 0;
  while (done < png.size()) {
    const ssize_t n = ::write(fd.get(), png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 sets no errno, so EIO stands in; the code is read before remove, whose
      // unlink may change it.
      const int code = n < 0 ? errno : EIO;
      remove(path);
      return std::unexpected("the tray icon could not be written to " + path + " " + errno_text("write", code));
    }
    done += static_cast<std::size_t>(n);
  }
  return path;
}

void TrayIconFiles::remove(const std::string& path) noexcept {
  for (auto it = folders_.begin(); it != folders_.end(); ++it) {
    Folder& folder = it->second;
    // A path recorded in no folder is never unlinked.
    if (folder.files.erase(path) == 0) continue;
    ::unlink(path.c_str());
    if (folder.files.empty()) {
      ::rmdir(folder.path.c_str());
      folders_.erase(it);
    }
    return;
  }
}

void TrayIconFiles::remove_all() noexcept {
  for (auto& [parent, folder] : folders_) {
    for (const std::string& file : folder.files) ::unlink(file.c_str());
    ::rmdir(folder.path.c_str());
  }
  folders_.clear();
}

}  // namespace tessaly::shell::gtk
