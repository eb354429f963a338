/*
 * Handles paths purely as text, for POSIX or Windows rules as the caller asks, without looking at
 * the file system. Each public function starts, directly or through another, from parse, which
 * splits off the device and root so that the rest can be treated as plain names. normalize_path is
 * the common last step of joining and resolving, which may therefore build strings with doubled
 * separators or "..". The dirname, basename and extname functions skip it and cut the path as
 * written.
 */
#include "shell/services/paths/path_rules.hpp"

#include <vector>

namespace tessaly::shell {
namespace {

bool is_separator(char c, PathStyle style) noexcept {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

char separator(PathStyle style) noexcept { return style == PathStyle::windows ? '\\' : '/'; }

bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A path taken apart: its device, whether it is rooted, and what follows.
struct Parts {
  // `device` is a copy because it may be rewritten, but `root` and `rest` are views into the
  // parsed path, which must outlive this struct.
  std::string device;        // normalized: "C:", "\\server\share"; "" when none
  bool rooted = false;
  std::string_view root;     // as written, with at most one separator after the device
  std::string_view rest;     // after the root and the separators that follow it
};

std::size_t skip_separators(std::string_view path, std::size_t at, PathStyle style) noexcept {
  while (at < path.size() && is_separator(path[at], style)) ++at;
  return at;
}

std::size_t skip_name(std::string_view path, std::size_t at, PathStyle style) noexcept {
  while (at < path.size() && !is_separator(path[at], style)) ++at;
  return at;
}

// On Windows "C:\a" gives device "C:", rooted, root "C:\", rest "a"; "C:a" gives the same device
// and rest but is not rooted, being relative to that drive's current folder.
Parts parse(std::string_view path, PathStyle style) {
  Parts parts;
  std::size_t device_end = 0;
  if (style == PathStyle::windows && path.size() >= 2 && is_separator(path[0], style) &&
      is_separator(path[1], style)) {
    // "\\server\share": both names are needed, else it is just a rooted path.
    const std::size_t server_end = skip_name(path, 2, style);
    const std::size_t share_start = skip_separators(path, server_end, style);
    const std::size_t share_end = skip_name(path, share_start, style);
    // "\\server" alone fails this and ends with no device, rooted, and rest "server".
    if (server_end > 2 && share_start > server_end && share_end > share_start) {
      parts.device = "\\\\";
      parts.device.append(path.substr(2, server_end - 2)).push_back('\\');
      parts.device.append(path.substr(share_start, share_end - share_start));
      // A share has no drive-relative form, so it is rooted even with nothing after it.
      parts.rooted = true;
      device_end = share_end;
    }
  } else if (style == PathStyle::windows && path.size() >= 2 && is_letter(path[0]) &&
             path[1] == ':') {
    parts.device = std::string(path.substr(0, 2));
    device_end = 2;
  }
  const bool separator_follows = device_end < path.size() && is_separator(path[device_end], style);
  parts.rooted = parts.rooted || separator_follows;
  parts.root = path.substr(0, device_end + (separator_follows ? 1 : 0));
  parts.rest = path.substr(skip_separators(path, device_end, style));
  return parts;
}

std::string_view without_trailing_separators(std::string_view text, PathStyle style) noexcept {
  while (!text.empty() && is_separator(text.back(), style)) text.remove_suffix(1);
  return text;
}

// Ignores case for ASCII letters only, so "c:" equals "C:"; other bytes must match exactly.
bool same_device(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string normalize_path(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  const Parts parts = parse(path, style);
  const char sep = separator(style);

  std::vector<std::string_view> kept;
  for (std::size_t at = 0; at < parts.rest.size();) {
    const std::size_t end = skip_name(parts.rest, at, style);
    const std::string_view name = parts.rest.substr(at, end - at);
    at = skip_separators(parts.rest, end, style);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // A ".." cancels the name before it but not another "..": "a/../../b" becomes "../b". Under
      // a root there is nothing above, so "/../a" becomes "/a".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!parts.rooted) {
        kept.push_back(name);
      }
      continue;
    }
    kept.push_back(name);
  }

  std::string out = parts.device;
  if (parts.rooted) out.push_back(sep);
  // "./c:x" must not come out as "c:x", which names a drive.
  if (parts.device.empty() && !parts.rooted && !kept.empty() && kept.front().size() >= 2 &&
      style == PathStyle::windows && is_letter(kept.front()[0]) && kept.front()[1] == ':') {
    out.push_back('.');
    out.push_back(sep);
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out.append(kept[i]);
  }
  // "a/.." becomes "." and "C:" becomes "C:.", so the result is never empty.
  if (kept.empty() && !parts.rooted) out.push_back('.');
  // A trailing separator is kept, so "a//b/" gives "a/b/"; a bare root has an empty rest and does
  // not get a second one.
  const bool trailing = is_separator(path.back(), style) && !parts.rest.empty();
  if (trailing && !kept.empty()) out.push_back(sep);
  if (trailing && kept.empty() && !parts.rooted) out.push_back(sep);
  return out;
}

// A later part that starts with a separator does not restart the path: "/a" and "/b" join to
// "/a/b". If all parts are empty the result is ".".
std::string join_paths(std::span<const std::string> parts, PathStyle style) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back(separator(style));
    joined.append(part);
  }
  return normalize_path(joined, style);
}

// Reads the parts from last to first until the path is absolute. For "/a", "b", "../c" the tail
// grows from "../c/" to "b/../c/" to "a/b/../c/", and the result is "/a/c".
std::string resolve_paths(std::span<const std::string> parts, std::string_view working_folder,
                          PathStyle style) {
  const char sep = separator(style);
  std::string device;
  std::string tail;
  bool rooted = false;
  // Puts `path` in front; true once the result is complete.
  const auto take = [&](std::string_view path) {
    if (path.empty()) return false;
    const Parts p = parse(path, style);
    if (!p.device.empty()) {
      // A part on another drive cannot contribute, so it is passed over.
      if (!device.empty() && !same_device(device, p.device)) return false;
      if (device.empty()) device = p.device;
    }
    // Once rooted, earlier parts can only supply the device: "C:\x" then "\y" gives "C:\y".
    if (!rooted) {
      std::string front(p.rest);
      front.push_back(sep);
      tail.insert(0, front);
      rooted = p.rooted;
    }
    return rooted && (style == PathStyle::posix || !device.empty());
  };

  bool complete = false;
  for (std::size_t i = parts.size(); i-- > 0 && !complete;) complete = take(parts[i]);
  // The result is ignored, since an empty or foreign working folder is covered by the forced root
  // below.
  if (!complete) take(working_folder);
  // Drive-relative on another drive than the working folder's: from that
  // drive's root, since its own current folder is not known here.
  rooted = true;

  std::string joined = device;
  joined.push_back(sep);
  joined.append(tail);
  std::string out = normalize_path(joined, style);
  // `tail` ends with a separator, which normalizing keeps; it is removed here unless it belongs to
  // the root, as in "C:\".
  if (out.size() > 1 && is_separator(out.back(), style) && !parse(out, style).rest.empty()) {
    out.pop_back();
  }
  return out;
}

std::string path_dirname(std::string_view path, PathStyle style) {
  const Parts parts = parse(path, style);
  const std::string_view rest = without_trailing_separators(parts.rest, style);
  std::size_t last = rest.size();
  while (last > 0 && !is_separator(rest[last - 1], style)) --last;
  // No separator in the rest means the parent is the root itself: "/a" gives "/", "C:a" gives "C:"
  // and "a" gives ".".
  if (last == 0) return parts.root.empty() ? std::string(".") : std::string(parts.root);
  std::string out(parts.root);
  out.append(without_trailing_separators(rest.substr(0, last), style));
  return out;
}

std::string path_basename(std::string_view path, std::string_view suffix, PathStyle style) {
  const std::string_view rest = without_trailing_separators(parse(path, style).rest, style);
  std::size_t last = rest.size();
  while (last > 0 && !is_separator(rest[last - 1], style)) --last;
  std::string_view name = rest.substr(last);
  // A name equal to the suffix is kept whole, so ".txt" without ".txt" is still ".txt".
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string path_extname(std::string_view path, PathStyle style) {
  const std::string name = path_basename(path, {}, style);
  const std::size_t first = name.find_first_not_of('.');
  const std::size_t dot = name.rfind('.');
  // Leading dots do not start an extension: ".profile" and ".." give "", while "a.tar.gz" gives
  // ".gz" and "a." gives ".".
  if (first == std::string::npos || dot == std::string::npos || dot < first) return {};
  return name.substr(dot);
}

// On Windows "\a" counts as absolute although it names no drive, and "C:a" does not.
bool path_is_absolute(std::string_view path, PathStyle style) { return parse(path, style).rooted; }

}  // namespace tessaly::shell
