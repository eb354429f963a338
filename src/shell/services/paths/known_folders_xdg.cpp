/*
 * Works out a user's folders from an environment lookup and a file reader passed in by the caller,
 * touching neither the real environment nor the disk itself. Order matters: home comes first
 * because the fallbacks are built on it, then the config folder, which locates user-dirs.dirs, and
 * last the named folders read from that text. A folder that cannot be settled stays nullopt, and
 * no step reports an error.
 */
#include <map>

#include "shell/services/paths/known_folders.hpp"

namespace tessaly::shell {
namespace {

// Unset, empty and relative values all become nullopt, so callers have one case to handle.
std::optional<std::string> absolute(std::optional<std::string> path) {
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  return path;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Dropping '\r' lets lines ending in CRLF still close with the quote tested below.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The lines NAME="value" of user-dirs.dirs, the value either "$HOME/..." or
// absolute, with \" \\ \$ escapes; other lines and values are ignored.
std::map<std::string, std::string, std::less<>> read_user_dirs(std::string_view text,
                                                                const std::string& home) {
  std::map<std::string, std::string, std::less<>> folders;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without a newline leaves `text` empty, which ends the loop; this must run before
    // any `continue`, or the loop would never advance.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, equals));
    std::string_view quoted = trim(line.substr(equals + 1));
    // The size test stops a lone quote from passing as both the opening and the closing one.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') continue;
    quoted = quoted.substr(1, quoted.size() - 2);

    std::string value;
    if (quoted.starts_with("$HOME")) {
      const std::string_view after = quoted.substr(5);
      // "$HOMEX/a" is skipped, while "$HOME" alone is accepted and means home itself.
      if (!after.empty() && after.front() != '/') continue;
      // With home "/home/u", "$HOME/Music" puts "/home/u" in `value` and leaves "/Music" to be
      // unescaped, so a backslash in home itself is kept.
      value = home;
      quoted = after;
    } else if (quoted.empty() || quoted.front() != '/') {
      continue;
    }
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      // A backslash at the very end has nothing to escape and is copied as it is.
      if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
      value.push_back(quoted[i]);
    }
    // When a name appears twice, the later line wins.
    folders.insert_or_assign(std::string(name), std::move(value));
  }
  return folders;
}

}  // namespace

KnownFolders xdg_known_folders(const EnvironmentLookup& environment, const FileReader& read_file) {
  KnownFolders folders;
  folders.home = absolute(environment("HOME"));
  const auto under_home = [&](std::string_view rest) -> std::optional<std::string> {
    if (!folders.home) return std::nullopt;
    std::string path = *folders.home;
    // Keeps a home of "/" from giving "//Desktop".
    if (path.back() != '/') path.push_back('/');
    return path.append(rest);
  };
  const auto from = [&](const char* name, std::string_view fallback) {
    auto value = absolute(environment(name));
    return value ? value : under_home(fallback);
  };
  folders.config = from("XDG_CONFIG_HOME", ".config");
  folders.data = from("XDG_DATA_HOME", ".local/share");
  folders.local_data = folders.data;
  folders.cache = from("XDG_CACHE_HOME", ".cache");
  folders.runtime = absolute(environment("XDG_RUNTIME_DIR"));

  std::map<std::string, std::string, std::less<>> user_dirs;
  // Without home the file is not read at all, even if its entries are absolute.
  if (folders.config && folders.home) {
    if (const auto text = read_file(*folders.config + "/user-dirs.dirs")) {
      user_dirs = read_user_dirs(*text, *folders.home);
    }
  }
  const auto user_dir = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = user_dirs.find(name);
    if (found == user_dirs.end()) return std::nullopt;
    return found->second;
  };
  folders.desktop = user_dir("XDG_DESKTOP_DIR");
  if (!folders.desktop) folders.desktop = under_home("Desktop");
  folders.documents = user_dir("XDG_DOCUMENTS_DIR");
  folders.downloads = user_dir("XDG_DOWNLOAD_DIR");
  folders.pictures = user_dir("XDG_PICTURES_DIR");
  folders.music = user_dir("XDG_MUSIC_DIR");
  folders.videos = user_dir("XDG_VIDEOS_DIR");
  return folders;
}

}  // namespace tessaly::shell
