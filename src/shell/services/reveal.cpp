#include "shell/services/reveal.hpp"

#include <array>
#include <optional>
#include <system_error>

#include "platform/text.hpp"

namespace tessaly::shell {
namespace {

namespace fs = std::filesystem;

// The file systems of the system's live state and of its devices: what
// lies there is no file of the user's to show (/proc/self/environ holds the
// application's environment).
constexpr std::array<std::string_view, 3> kSystemFolders = {"/proc", "/sys", "/dev"};

// The system folder that `at` (absolute, normal) lies in, if any.
std::optional<std::string_view> system_folder_of(const fs::path& at) {
  auto part = at.begin();
  if (!at.has_root_directory() || at.has_root_name() || part == at.end() || ++part == at.end()) {
    return std::nullopt;
  }
  for (const std::string_view folder : kSystemFolders) {
    if (*part == folder.substr(1)) return folder;
  }
  return std::nullopt;
}

std::string refused_as_system(std::string_view folder, const std::string& path, const fs::path& leads_to) {
  std::string error = "an item under " + std::string(folder) + " cannot be shown: " + path;
  if (leads_to.string() != path) error += " (it leads to " + leads_to.string() + ")";
  return error;
}

// Follows `item` to what it names: `..` and `.` taken away, every link on
// the way and at its end followed, a dangling link's target too (the file
// manager may follow it once it exists). Refuses when any step is in a
// system folder, or when the links cannot be followed.
std::expected<void, std::string> check_where_it_leads(const fs::path& item, const std::string& path) {
  if (const auto folder = system_folder_of(item.lexically_normal())) {
    return std::unexpected(refused_as_system(*folder, path, item.lexically_normal()));
  }
  // The system's own limit on the links of one path.
  constexpr int kMaxLinks = 40;
  fs::path current = item;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    // Follows every link that leads somewhere; what is left at the end is
    // either no link or a link to nothing.
    const fs::path resolved = fs::weakly_canonical(current, error);
    if (error) {
      return std::unexpected("the links of " + path + " could not be followed: " + error.message());
    }
    if (const auto folder = system_folder_of(resolved)) {
      return std::unexpected(refused_as_system(*folder, path, resolved));
    }
    if (!fs::is_symlink(fs::symlink_status(resolved, error))) return {};
    const fs::path target = fs::read_symlink(resolved, error);
    if (error) {
      return std::unexpected("the links of " + path + " could not be followed: " + error.message());
    }
    current = resolved.parent_path() / target;  // an absolute target replaces the folder
  }
  return std::unexpected("the links of " + path + " could not be followed: too many links");
}

bool is_slash(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool is_windows_device_path(std::string_view path) {
  if (path.size() < 4 || !is_slash(path[0]) || !is_slash(path[3])) return false;
  const std::string_view prefix = path.substr(1, 2);
  // \\.\ (devices) and \??\ (the object manager's own name for them).
  if (is_slash(path[1]) && path[2] == '.') return true;
  if (prefix == "??") return true;
  if (!is_slash(path[1]) || path[2] != '?') return false;
  // \\?\: only a drive's or a share's files are files.
  const std::string_view rest = path.substr(4);
  const bool drive = rest.size() >= 3 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
                     rest[1] == ':' && is_slash(rest[2]);
  const bool share = rest.size() >= 4 && text::ascii_lower(rest.substr(0, 3)) == "unc" && is_slash(rest[3]);
  return !drive && !share;
}

std::expected<void, std::string> check_item_to_reveal(const fs::path& item, const std::string& path) {
#if defined(_WIN32)
  // Before anything looks at the item: looking at a device may open it.
  if (is_windows_device_path(path)) return std::unexpected("a device path cannot be shown: " + path);
#endif
  if (!item.is_absolute()) return std::unexpected("not an absolute path: " + path);
  // Whatever keeps the item from being looked at (a folder on the way that
  // may not be read, ...) hides it just as well.
  std::error_code error;
  if (!fs::exists(fs::symlink_status(item, error))) {
    return std::unexpected("no such file or directory: " + path);
  }
  // On Windows no path with a drive or a share lies in a system folder:
  // following it there only finds where its links lead.
  return check_where_it_leads(item, path);
}

}  // namespace tessaly::shell
