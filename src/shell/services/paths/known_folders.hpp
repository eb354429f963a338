#pragma once
// The platform's facts the path operations need: where the user's named
// folders, the executable and the temporary files are, and the process's
// working folder. Each platform answers them in a file of its own; the
// desktop's rules for reading them on POSIX desktops are here as well, pure,
// so that they are tested everywhere.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::shell {

// Absolute paths; nullopt for a folder the platform does not have or that is
// not set up for this user.
struct KnownFolders {
  std::optional<std::string> home;
  std::optional<std::string> desktop;
  std::optional<std::string> documents;
  std::optional<std::string> downloads;
  std::optional<std::string> pictures;
  std::optional<std::string> music;
  std::optional<std::string> videos;
  std::optional<std::string> config;      // roaming settings
  std::optional<std::string> data;        // roaming data
  std::optional<std::string> local_data;  // data that stays on this machine
  std::optional<std::string> cache;
  std::optional<std::string> runtime;     // per-session sockets and the like
  std::optional<std::string> temp;
  std::optional<std::string> executable;  // the folder holding the running executable
};

// The folders of this platform and this user, read now.
KnownFolders known_folders();

// The process's working folder now; nullopt when it cannot be read
// (it was removed, for one).
std::optional<std::string> working_folder();

// The XDG rules of freedesktop.org desktops, over an environment and a file
// reader: home from HOME; config, data and cache from XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_CACHE_HOME, else ~/.config, ~/.local/share and
// ~/.cache (a relative value counts as unset); runtime from XDG_RUNTIME_DIR
// only; the user's named folders from $config/user-dirs.dirs as the desktop
// writes it (XDG_DESKTOP_DIR="$HOME/Desktop"), the desktop falling back to
// ~/Desktop and the others to none. Temp and executable are left out.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;
KnownFolders xdg_known_folders(const EnvironmentLookup& environment, const FileReader& read_file);

}  // namespace tessaly::shell
