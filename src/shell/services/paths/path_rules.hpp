#pragma once
// Path arithmetic on text, the way the pages' path operations do it: pure
// functions that never touch the file system, with the platform's rules as a
// parameter so that both sets are exercised on every platform.
//
// POSIX: '/' is the only separator; a path is absolute when it starts with '/'.
// Windows: '\' and '/' both separate and '\' is written. A path may start
// with a device: a drive ("C:") or a UNC share ("\\server\share", which is
// always rooted). "C:\x", "\\server\share\x" and "\x" (the root of the
// current drive) are absolute; "C:x" (relative to drive C's own current
// folder) and "x" are not.

#include <span>
#include <string>
#include <string_view>

namespace tessaly::shell {

enum class PathStyle { posix, windows };

// The rules of the platform this program was built for.
PathStyle native_path_style() noexcept;

// "." and empty components dropped, ".." taking away the component before it
// (above a root there is nothing to take away, and the ".." goes; in a
// relative path a leading ".." stays), one separator between components. A
// trailing separator stays. "" is ".". The device is kept as written, apart
// from its separators. Windows: a relative path whose first component reads
// as a drive ("./c:x") keeps a ".\" in front.
std::string normalize_path(std::string_view path, PathStyle style);

// The non-empty parts joined with a separator, then normalized; "." when
// there are none.
std::string join_paths(std::span<const std::string> parts, PathStyle style);

// The parts taken from right to left, each one put in front of what came
// after it, until the result is absolute; then `working_folder` (absolute) if
// it still is not. Normalized, without a trailing separator except at a
// root. Windows: a part on another drive than a part right of it is skipped,
// and a rooted part without a device takes the drive of the working folder.
std::string resolve_paths(std::span<const std::string> parts, std::string_view working_folder,
                          PathStyle style);

// The path without its last component and without the separators after what
// is left, otherwise as written; the root itself when that is all that is
// left (the device, for "C:x"); "." for a bare name or "".
std::string path_dirname(std::string_view path, PathStyle style);

// The last component, trailing separators ignored; "" for a root or "". With
// `suffix`, the component without it when it ends with it and is longer.
std::string path_basename(std::string_view path, std::string_view suffix, PathStyle style);

// The extension of the last component from its last '.': ".gz" for
// "a.tar.gz", "." for "a."; "" when there is none, and for names that only
// start with dots (".bashrc", "..").
std::string path_extname(std::string_view path, PathStyle style);

bool path_is_absolute(std::string_view path, PathStyle style);

}  // namespace tessaly::shell
