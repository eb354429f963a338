/*
 * Fills a service table with the "path.*" operations, each a stored closure that reads its
 * arguments from the call, hands them to the path functions and wraps the result as Json. An
 * argument that cannot be read ends the call with the reader's error text before any path work is
 * done. The closures own copies of the platform, its style or the identifier, so they stay usable
 * after the registering function has returned. The known folders and the working folder are asked
 * for anew at each call that needs them, while the style is fixed at registration.
 */
#include "shell/services/paths/path_service.hpp"

#include <array>
#include <utility>

#include "shell/services/service_arguments.hpp"

namespace tessaly::shell {
namespace {

// A named folder: where it is among the known folders, and for the
// application's own folders the part below it.
struct NamedFolder {
  std::string_view name;
  // A pointer to member, so the table can be constant while the folders themselves are looked up
  // later: it is applied to a fresh KnownFolders at each call.
  std::optional<std::string> KnownFolders::* base;
  // Read only for entries with `under_identifier` set; the others return before it is looked at.
  std::string_view below_identifier;  // "" for the folder itself
  bool under_identifier = false;
};

// Names must stay distinct, since the lookup keeps the last match. The order here is also the
// order in which the error for an unknown name lists them.
constexpr std::array kNamedFolders = {
    NamedFolder{"home", &KnownFolders::home, "", false},
    NamedFolder{"desktop", &KnownFolders::desktop, "", false},
    NamedFolder{"documents", &KnownFolders::documents, "", false},
    NamedFolder{"downloads", &KnownFolders::downloads, "", false},
    NamedFolder{"pictures", &KnownFolders::pictures, "", false},
    NamedFolder{"music", &KnownFolders::music, "", false},
    NamedFolder{"videos", &KnownFolders::videos, "", false},
    NamedFolder{"config", &KnownFolders::config, "", false},
    NamedFolder{"data", &KnownFolders::data, "", false},
    NamedFolder{"local_data", &KnownFolders::local_data, "", false},
    NamedFolder{"cache", &KnownFolders::cache, "", false},
    NamedFolder{"runtime", &KnownFolders::runtime, "", false},
    NamedFolder{"temp", &KnownFolders::temp, "", false},
    NamedFolder{"app_config", &KnownFolders::config, "", true},
    NamedFolder{"app_data", &KnownFolders::data, "", true},
    NamedFolder{"app_local_data", &KnownFolders::local_data, "", true},
    NamedFolder{"app_cache", &KnownFolders::cache, "", true},
    NamedFolder{"app_log", &KnownFolders::local_data, "logs", true},
    // This build carries no resource files: a packaged build keeps them
    // beside the executable, so that is where they are looked for.
    NamedFolder{"resource", &KnownFolders::executable, "", false},
    NamedFolder{"executable", &KnownFolders::executable, "", false},
};

std::string folder_names() {
  std::string names;
  for (const NamedFolder& folder : kNamedFolders) {
    if (!names.empty()) names.append(", ");
    names.append(folder.name);
  }
  return names;
}

// Turns an action's own failure into the operation's error, and its value into Json; both are
// moved out of `value`.
template <typename Value>
CommandResult answer(std::expected<Value, std::string> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return Json(std::move(*value));
}

// An operation on one path argument.
template <typename Action>
ServiceOperation on_path(Action action) {
  // `action` is copied into the operation, which is called long after this function returned, so
  // it must not hold references to locals. Its result may be a string or a bool, whatever Json can
  // be built from.
  return [action](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(path, read_path_argument(call, "path"));
    return Json(action(*path));
  };
}

}  // namespace

void add_path_services(ServiceTable& services, const std::string& identifier,
                       PathPlatform platform) {
  const PathStyle style = platform.style;

  // insert_or_assign replaces an operation already registered under the same name, so registering
  // twice leaves the later platform in force.
  services.insert_or_assign(
      "path.resolve_directory", [identifier, platform](const CommandCall& call) -> CommandResult {
        TESSALY_TRY(name, read_string_argument(call, call.name, "directory"));
        const NamedFolder* folder = nullptr;
        for (const NamedFolder& candidate : kNamedFolders) {
          if (candidate.name == *name) folder = &candidate;
        }
        if (folder == nullptr) {
          return std::unexpected(argument_error(
              call.name, "directory",
              "unknown folder `" + *name + "`, expected one of " + folder_names()));
        }
        // Kept in a local because `base` below refers into it; a temporary would be gone before
        // the folder is read.
        const KnownFolders known = platform.folders();
        const std::optional<std::string>& base = known.*(folder->base);
        // A known name whose folder the platform cannot tell is an error of its own, apart from an
        // unknown name.
        if (!base) return std::unexpected("the " + *name + " folder is not known on this system");
        // Handed out as the platform gave it, not normalized, unlike the application's folders
        // below, which pass through join_paths.
        if (!folder->under_identifier) return Json(*base);
        // With local_data "/d" and identifier "app", "app_log" gives "/d/app/logs" and
        // "app_local_data" gives "/d/app".
        std::vector<std::string> parts{*base, identifier};
        if (!folder->below_identifier.empty()) parts.emplace_back(folder->below_identifier);
        return Json(join_paths(parts, platform.style));
      });

  // Wraps an action on the "paths" list, as on_path does for one path, but passes the platform
  // along and lets the action fail.
  const auto on_list = [platform](auto action) {
    return [action, platform](const CommandCall& call) -> CommandResult {
      TESSALY_TRY(paths, read_path_list_argument(call, "paths"));
      return answer(action(*paths, platform));
    };
  };
  services.insert_or_assign(
      "path.join", on_list([](const std::vector<std::string>& paths, const PathPlatform& p)
                               -> std::expected<std::string, std::string> {
        return join_paths(paths, p.style);
      }));
  services.insert_or_assign(
      "path.resolve", on_list([](const std::vector<std::string>& paths, const PathPlatform& p)
                                  -> std::expected<std::string, std::string> {
        // Asked for before the parts are looked at, so a working folder that cannot be read fails
        // the call even when a part is absolute.
        const auto here = p.working_folder();
        if (!here) return std::unexpected(std::string("the working folder cannot be read"));
        return resolve_paths(paths, *here, p.style);
      }));

  services.insert_or_assign("path.normalize", on_path([style](const std::string& path) {
                              return normalize_path(path, style);
                            }));
  services.insert_or_assign("path.dirname", on_path([style](const std::string& path) {
                              return path_dirname(path, style);
                            }));
  services.insert_or_assign("path.extname", on_path([style](const std::string& path) {
                              return path_extname(path, style);
                            }));
  services.insert_or_assign("path.is_absolute", on_path([style](const std::string& path) {
                              return path_is_absolute(path, style);
                            }));
  // Not built with on_path because it takes a second argument. A missing or null "ext" becomes "",
  // which strips nothing; ".txt" turns "a.txt" into "a" but leaves a file named ".txt" whole.
  services.insert_or_assign("path.basename", [style](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(path, read_path_argument(call, "path"));
    TESSALY_TRY(ext, read_optional_string_argument(call, "ext"));
    return Json(path_basename(*path, ext->value_or(""), style));
  });
}

}  // namespace tessaly::shell
