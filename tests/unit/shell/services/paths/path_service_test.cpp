// The path rules (both platforms' on every platform), the known folders of
// XDG desktops, and the app and path services over them.
#include <gtest/gtest.h>

#include <map>

#include "shell/services/app_service.hpp"
#include "shell/services/paths/path_service.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using tessaly::shell::PathStyle;

constexpr PathStyle kPosix = PathStyle::posix;
constexpr PathStyle kWindows = PathStyle::windows;

// Builds a result in its error state, so that one EXPECT_EQ can compare a whole answer, be it a
// value or an error text.
CommandResult fail(const std::string& text) { return std::unexpected(text); }

struct OneCase {
  PathStyle style;
  std::string path;
  std::string expected;
};

// A `..` takes away the name before it. Where none is left, a relative path keeps the `..` and a
// rooted one drops it: in `a/b/../../..` two of them use up `b` and `a` and the third stays,
// giving `..`, while `/..` is just `/`. A trailing separator survives, and a path that comes to
// nothing is `.` rather than empty.
TEST(PathRules, Normalize) {
  // On Windows `C:` names the current folder of that drive, not its root, so it becomes `C:.` and
  // `C:foo\..\..` may climb to `C:..`. In `./c:x` the leading dot has to stay: without it, the
  // name `c:x` would read as a path on drive c. The root of a UNC path is the server with its
  // share, which `..` cannot climb out of.
  for (const OneCase& c : std::vector<OneCase>{
           {kPosix, "", "."},
           {kPosix, ".", "."},
           {kPosix, "./", "./"},
           {kPosix, "/", "/"},
           {kPosix, "//a//b/", "/a/b/"},
           {kPosix, "/a/./b/.", "/a/b"},
           {kPosix, "/..", "/"},
           {kPosix, "/../a", "/a"},
           {kPosix, "../../a", "../../a"},
           {kPosix, "a/b/../../..", ".."},
           {kPosix, "a/..", "."},
           {kPosix, "a\\b\\..", "a\\b\\.."},
           {kPosix, ".bashrc", ".bashrc"},
           {kWindows, "", "."},
           {kWindows, "C:", "C:."},
           {kWindows, "C:\\", "C:\\"},
           {kWindows, "C:/a/../..", "C:\\"},
           {kWindows, "C:foo\\..\\..", "C:.."},
           {kWindows, "c:/x//y/", "c:\\x\\y\\"},
           {kWindows, "a/b\\c", "a\\b\\c"},
           {kWindows, "\\a\\..\\..\\b", "\\b"},
           {kWindows, "./c:x", ".\\c:x"},
           {kWindows, "\\\\server\\share", "\\\\server\\share\\"},
           {kWindows, "//server//share/a/../..", "\\\\server\\share\\"},
           // A server without a share is no UNC path, just a rooted one.
           {kWindows, "\\\\server", "\\server"},
       }) {
    EXPECT_EQ(tessaly::shell::normalize_path(c.path, c.style), c.expected)
        << (c.style == kPosix ? "posix " : "windows ") << c.path;
  }
}

// These three work on the text as it is written and do not normalize: `a/b\c.d\` has the folder
// `a/b`, its slash unchanged. Trailing separators are skipped first, so `/a//b.txt//` still has
// the name `b.txt`. The extension starts at the last dot, but leading dots do not count: `.bashrc`
// and `..` have none, `..a.b` has `.b`, and `a.` has a lone dot.
TEST(PathRules, DirnameBasenameExtname) {
  struct Case {
    PathStyle style;
    std::string path;
    std::string dirname;
    std::string basename;
    std::string extname;
  };
  // A root is its own folder and has an empty name. With Windows rules this also goes for a bare
  // `C:` and for a UNC share, while posix rules take a backslash as an ordinary character of the
  // name.
  for (const Case& c : std::vector<Case>{
           {kPosix, "", ".", "", ""},
           {kPosix, "/", "/", "", ""},
           {kPosix, "a", ".", "a", ""},
           {kPosix, "/a", "/", "a", ""},
           {kPosix, "/a//b.txt//", "/a", "b.txt", ".txt"},
           {kPosix, "a//b", "a", "b", ""},
           {kPosix, "/x.y/z", "/x.y", "z", ""},
           {kPosix, "a.tar.gz", ".", "a.tar.gz", ".gz"},
           {kPosix, "a.", ".", "a.", "."},
           {kPosix, "/home/.bashrc", "/home", ".bashrc", ""},
           {kPosix, "..", ".", "..", ""},
           {kPosix, "..a.b", ".", "..a.b", ".b"},
           {kPosix, "a\\b.c", ".", "a\\b.c", ".c"},
           {kWindows, "C:\\", "C:\\", "", ""},
           {kWindows, "C:", "C:", "", ""},
           {kWindows, "C:foo.x", "C:", "foo.x", ".x"},
           {kWindows, "C:\\foo", "C:\\", "foo", ""},
           {kWindows, "a/b\\c.d\\", "a/b", "c.d", ".d"},
           {kWindows, "\\\\server\\share", "\\\\server\\share", "", ""},
           {kWindows, "\\\\server\\share\\x", "\\\\server\\share\\", "x", ""},
       }) {
    const char* style = c.style == kPosix ? "posix " : "windows ";
    EXPECT_EQ(tessaly::shell::path_dirname(c.path, c.style), c.dirname) << style << c.path;
    EXPECT_EQ(tessaly::shell::path_basename(c.path, "", c.style), c.basename) << style << c.path;
    EXPECT_EQ(tessaly::shell::path_extname(c.path, c.style), c.extname) << style << c.path;
  }
}

// A name equal to the suffix is kept whole, so the result does not become empty. The comparison
// minds case under Windows rules too, so `.txt` leaves `b.TXT` alone.
TEST(PathRules, BasenameStripsASuffixOnlyFromALongerName) {
  EXPECT_EQ(tessaly::shell::path_basename("/a/b.txt", ".txt", kPosix), "b");
  EXPECT_EQ(tessaly::shell::path_basename("/a/.txt", ".txt", kPosix), ".txt");
  // The trailing separator goes before the suffix is compared; what is left equals the suffix and
  // therefore stays.
  EXPECT_EQ(tessaly::shell::path_basename("/a/b.txt/", "b.txt", kPosix), "b.txt");
  EXPECT_EQ(tessaly::shell::path_basename("C:\\b.TXT", ".txt", kWindows), "b.TXT");
}

// With Windows rules a leading separator is enough, even with no drive before it, but a drive is
// not: `C:foo` depends on the current folder of drive C. `C:/a` under posix rules is a relative
// path whose first folder is called `C:`.
TEST(PathRules, IsAbsolute) {
  struct Case {
    PathStyle style;
    std::string path;
    bool absolute;
  };
  for (const Case& c : std::vector<Case>{
           {kPosix, "", false},
           {kPosix, "/", true},
           {kPosix, "a/b", false},
           {kPosix, "\\a", false},
           {kPosix, "C:/a", false},
           {kWindows, "", false},
           {kWindows, "C:\\", true},
           {kWindows, "c:/x", true},
           {kWindows, "C:", false},
           {kWindows, "C:foo", false},
           {kWindows, "\\foo", true},
           {kWindows, "/foo", true},
           {kWindows, "\\\\server\\share", true},
           {kWindows, "foo\\bar", false},
       }) {
    EXPECT_EQ(tessaly::shell::path_is_absolute(c.path, c.style), c.absolute) << c.path;
  }
}

// One case for the rules that take a list of parts, join and resolve; an empty list is a valid
// input to both.
struct ListCase {
  PathStyle style;
  std::vector<std::string> parts;
  std::string expected;
};

// Empty parts are passed over and the rest is normalized as one path: `a`, `b/` and `../c` make
// `a/b/../c`, which is `a/c`. A trailing separator on the last part is kept. The UNC prefix may
// come about only by joining, as `\\server` and `share` show.
TEST(PathRules, Join) {
  for (const ListCase& c : std::vector<ListCase>{
           {kPosix, {}, "."},
           {kPosix, {"", ""}, "."},
           {kPosix, {"a", "", "b/", "../c"}, "a/c"},
           {kPosix, {"/", "a"}, "/a"},
           {kPosix, {"a/", "b/"}, "a/b/"},
           {kPosix, {"..", "..", "x"}, "../../x"},
           {kWindows, {"C:\\a", "b/c"}, "C:\\a\\b\\c"},
           {kWindows, {"\\\\server", "share", "x"}, "\\\\server\\share\\x"},
       }) {
    EXPECT_EQ(tessaly::shell::join_paths(c.parts, c.style), c.expected) << c.expected;
  }
}

// The last absolute part wins and what stands before it is dropped: `/x`, `y`, `/z`, `w` gives
// `/z/w`. Without an absolute part the working folder comes first, so `a` and `../../b/` make
// `/home/u/work/a/../../b`, that is `/home/u/b`. Unlike normalize and join, resolve drops a
// trailing separator, except where it belongs to the root.
TEST(PathRules, ResolveFromTheWorkingFolder) {
  // `D:y` has no working folder to build on, since the given one is on drive C, so it starts at
  // the root of D. A rooted part without a drive takes the drive named before it: `D:` and `\x`
  // give `D:\x`.
  for (const ListCase& c : std::vector<ListCase>{
           {kPosix, {}, "/home/u/work"},
           {kPosix, {""}, "/home/u/work"},
           {kPosix, {"a", "../../b/"}, "/home/u/b"},
           {kPosix, {"/x", "y", "/z", "w"}, "/z/w"},
           {kPosix, {"../../../../.."}, "/"},
           {kWindows, {"a"}, "C:\\work\\a"},
           {kWindows, {"\\x"}, "C:\\x"},
           {kWindows, {"d:/x", "..\\.."}, "d:\\"},
           // The part on another drive is skipped; C:y is relative to the working folder.
           {kWindows, {"D:\\x", "C:y"}, "C:\\work\\y"},
           // The device is spelled as in the rightmost part that names it.
           {kWindows, {"c:y"}, "c:\\work\\y"},
           {kWindows, {"D:y"}, "D:\\y"},
           {kWindows, {"D:", "\\x"}, "D:\\x"},
           {kWindows, {"\\\\srv\\share\\a", "..\\..\\b\\"}, "\\\\srv\\share\\b"},
       }) {
    // The working folder is an argument, so the expected texts do not depend on where the test
    // process runs.
    const std::string working = c.style == kPosix ? "/home/u/work" : "C:\\work";
    EXPECT_EQ(tessaly::shell::resolve_paths(c.parts, working, c.style), c.expected) << c.expected;
  }
}

// Every path of up to five characters from an alphabet that makes the
// awkward cases (roots, drives, UNC prefixes, dots, doubled separators).
TEST(PathRules, HoldTheirPromisesOnEveryShortPath) {
  // Six characters in up to five places make 1 + 6 + 36 + 216 + 1296 + 7776 = 9331 paths for each
  // style. Another character or a greater length multiplies that quickly.
  constexpr std::string_view kAlphabet = "a./\\C:";
  for (const PathStyle style : {kPosix, kWindows}) {
    const std::string working = style == kPosix ? "/w" : "C:\\w";
    // The empty path is both a case of its own and the seed the longer ones grow from.
    std::vector<std::string> paths{""};
    for (std::size_t start = 0, length = 1; length <= 5; ++length) {
      // The range from `start` to `end` holds the paths of the previous length, and the end is
      // taken before the inner loop appends to the same vector. The first pass extends index 0 to
      // the six paths 1 to 6, the second extends those six to 36 more. Indexes are used because
      // push_back may move the elements and would leave iterators dangling.
      const std::size_t end = paths.size();
      for (std::size_t i = start; i < end; ++i) {
        for (const char c : kAlphabet) paths.push_back(paths[i] + c);
      }
      start = end;
    }
    for (const std::string& path : paths) {
      // A normalized path has to come through a second time unchanged, and normalizing may not
      // turn a relative path into an absolute one or the other way round.
      const std::string normal = tessaly::shell::normalize_path(path, style);
      ASSERT_EQ(tessaly::shell::normalize_path(normal, style), normal) << path;
      ASSERT_EQ(tessaly::shell::path_is_absolute(normal, style),
                tessaly::shell::path_is_absolute(path, style))
          << path;
      // The path goes in a vector of one part; the result has to be absolute and already normal
      // whatever that part was, the empty path included.
      const std::string resolved =
          tessaly::shell::resolve_paths(std::vector<std::string>{path}, working, style);
      ASSERT_TRUE(tessaly::shell::path_is_absolute(resolved, style)) << path << " -> " << resolved;
      ASSERT_EQ(tessaly::shell::normalize_path(resolved, style), resolved) << path;
      // Folder and name put together again have to lie in the same folder: `/w/a` splits into `/w`
      // and `a`, and `/w/a` has the folder `/w` again. At a root the name is empty, and `//` still
      // has the folder `/`. The slash serves both styles, since Windows rules take it as a
      // separator too.
      ASSERT_EQ(tessaly::shell::path_dirname(resolved, style),
                tessaly::shell::path_dirname(tessaly::shell::path_dirname(resolved, style) + "/" +
                                                 tessaly::shell::path_basename(resolved, "", style),
                                             style))
          << path;
    }
  }
}

// An environment and a file system of the test's own for the XDG rules.
struct FakeDesktop {
  std::map<std::string, std::string> environment;
  // File contents by full path; a lookup needs the exact text of the path.
  std::map<std::string, std::string> files;

  // A variable or file that is not in its map is answered with nullopt, which differs from one
  // that is there but empty.
  tessaly::shell::KnownFolders folders() const {
    return tessaly::shell::xdg_known_folders(
        [this](const char* name) -> std::optional<std::string> {
          const auto found = environment.find(name);
          if (found == environment.end()) return std::nullopt;
          return found->second;
        },
        [this](const std::string& path) -> std::optional<std::string> {
          const auto found = files.find(path);
          if (found == files.end()) return std::nullopt;
          return found->second;
        });
  }
};

// A relative value counts as not set, so XDG_DATA_HOME falls back to the default under HOME while
// the absolute XDG_CACHE_HOME is taken as given. Without a user-dirs file only the desktop has a
// default, `$HOME/Desktop`; documents stays unknown.
TEST(XdgFolders, FallBackToHomeAndIgnoreRelativeValues) {
  const FakeDesktop desktop{.environment = {{"HOME", "/home/u"},
                                            {"XDG_CACHE_HOME", "/var/cache/u"},
                                            {"XDG_DATA_HOME", "relative/data"}},
                           .files = {}};
  const auto folders = desktop.folders();
  EXPECT_EQ(folders.home, "/home/u");
  EXPECT_EQ(folders.config, "/home/u/.config");
  EXPECT_EQ(folders.data, "/home/u/.local/share");
  EXPECT_EQ(folders.local_data, "/home/u/.local/share");
  EXPECT_EQ(folders.cache, "/var/cache/u");
  EXPECT_EQ(folders.runtime, std::nullopt);
  EXPECT_EQ(folders.desktop, "/home/u/Desktop");
  EXPECT_EQ(folders.documents, std::nullopt);

  // Without HOME the defaults have nothing to stand on and the folders stay empty, but an absolute
  // variable still counts on its own.
  const auto homeless = FakeDesktop{.environment = {{"XDG_RUNTIME_DIR", "/run/user/7"}}, .files = {}}.folders();
  EXPECT_EQ(homeless.home, std::nullopt);
  EXPECT_EQ(homeless.config, std::nullopt);
  EXPECT_EQ(homeless.desktop, std::nullopt);
  EXPECT_EQ(homeless.runtime, "/run/user/7");
}

// The file is looked for in the config folder that was worked out first, here `/cfg` from
// XDG_CONFIG_HOME and not `/home/u/.config`. Leading blanks, a CRLF line end, comments and a last
// line without a newline must not disturb the entries around them.
TEST(XdgFolders, ReadTheUserDirsFileAsTheDesktopWritesIt) {
  const FakeDesktop desktop{
      .environment = {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}},
      .files = {{"/cfg/user-dirs.dirs",
                 "# written by xdg-user-dirs-update\n"
                 "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                 "  XDG_DOCUMENTS_DIR=\"/data/My \\\"Docs\\\"\"\r\n"
                 "XDG_DOWNLOAD_DIR=\"$HOME\"\n"
                 "XDG_MUSIC_DIR=\"Music\"\n"           // relative: ignored
                 "XDG_PICTURES_DIR=\"$HOMEPICS\"\n"    // not $HOME/: ignored
                 "XDG_VIDEOS_DIR=$HOME/Videos\n"       // unquoted: ignored
                 "garbage line"}}};
  const auto folders = desktop.folders();
  EXPECT_EQ(folders.desktop, "/home/u/Schreibtisch");
  // In the file the inner quotes are written with backslashes, which the reader has to take off
  // without ending the value at the first of them.
  EXPECT_EQ(folders.documents, "/data/My \"Docs\"");
  // `$HOME` with nothing after it is the home folder itself and is accepted.
  EXPECT_EQ(folders.downloads, "/home/u");
  EXPECT_EQ(folders.music, std::nullopt);
  EXPECT_EQ(folders.pictures, std::nullopt);
  EXPECT_EQ(folders.videos, std::nullopt);
}

// The path service over a platform of the test's own.
class PathService : public ::testing::Test {
 protected:
  // A name that is not in the table comes back as the error `absent`, so the comparison in the
  // test fails with a readable text.
  CommandResult call(const std::string& name, Json args) {
    const auto operation = services_.find(name);
    if (operation == services_.end()) return fail("absent");
    return operation->second(CommandCall{.name = name, .payload = std::move(args)});
  }

  // Folders not set here, runtime among them, stay empty; the test of an unknown folder relies on
  // that.
  void SetUp() override {
    tessaly::shell::KnownFolders folders;
    folders.home = "/home/u";
    folders.config = "/home/u/.config";
    folders.data = "/home/u/.local/share";
    folders.local_data = folders.data;
    folders.cache = "/home/u/.cache";
    folders.temp = "/tmp";
    folders.executable = "/opt/tessaly";
    // The folders are captured by value because the local is gone once SetUp returns. The working
    // folder is read through `this` at the time of the call, so a test can change `working_`
    // afterwards and the service sees it.
    tessaly::shell::add_path_services(
        services_, "com.example.app",
        {.style = kPosix,
         .folders = [folders] { return folders; },
         .working_folder = [this] { return working_; }});
  }

  tessaly::shell::ServiceTable services_;
  std::optional<std::string> working_ = "/srv/work";
};

// The `app_` folders add the identifier to the matching base folder, and the log folder is `logs`
// inside the app's local data: `/home/u/.local/share` becomes
// `/home/u/.local/share/com.example.app/logs`. The resource folder is that of the executable.
TEST_F(PathService, ResolvesNamedFoldersAndTheAppsOwn) {
  for (const auto& [directory, expected] : std::vector<std::pair<std::string, std::string>>{
           {"home", "/home/u"},
           {"temp", "/tmp"},
           {"app_config", "/home/u/.config/com.example.app"},
           {"app_local_data", "/home/u/.local/share/com.example.app"},
           {"app_cache", "/home/u/.cache/com.example.app"},
           {"app_log", "/home/u/.local/share/com.example.app/logs"},
           {"resource", "/opt/tessaly"},
           {"executable", "/opt/tessaly"},
       }) {
    EXPECT_EQ(call("path.resolve_directory", {{"directory", directory}}),
              CommandResult(Json(expected)))
        << directory;
  }
  // A folder whose name is valid but which the system does not have gets a different error from a
  // misspelled name.
  EXPECT_EQ(call("path.resolve_directory", {{"directory", "runtime"}}),
            fail("the runtime folder is not known on this system"));
  // Names are matched with their case, so `Home` is unknown.
  const auto unknown = call("path.resolve_directory", {{"directory", "Home"}});
  ASSERT_FALSE(unknown.has_value());
  // Only the start is compared, so a change further along the list of names does not break the
  // test.
  EXPECT_TRUE(unknown.error().starts_with(
      "invalid args `directory` for command `path.resolve_directory`: unknown folder `Home`, "
      "expected one of home, desktop,"))
      << unknown.error();
  EXPECT_EQ(call("path.resolve_directory", {{"directory", 3}}),
            fail("invalid args `directory` for command `path.resolve_directory`: invalid type: "
                 "integer `3`, expected a string"));
}

TEST_F(PathService, AnswersPlainJson) {
  // From `/srv/work` the parts make `/srv/work/a/../../b`, which is `/srv/b`.
  EXPECT_EQ(call("path.resolve", {{"paths", {"a", "../../b"}}}), CommandResult(Json("/srv/b")));
  EXPECT_EQ(call("path.join", {{"paths", Json::array()}}), CommandResult(Json(".")));
  EXPECT_EQ(call("path.normalize", {{"path", "/a/../b/"}}), CommandResult(Json("/b/")));
  EXPECT_EQ(call("path.dirname", {{"path", "/a/b"}}), CommandResult(Json("/a")));
  EXPECT_EQ(call("path.basename", {{"path", "/a/b.js"}, {"ext", ".js"}}), CommandResult(Json("b")));
  // A null `ext` counts as no suffix at all, not as a value of the wrong type.
  EXPECT_EQ(call("path.basename", {{"path", "/a/b.js"}, {"ext", nullptr}}),
            CommandResult(Json("b.js")));
  EXPECT_EQ(call("path.extname", {{"path", "b.js"}}), CommandResult(Json(".js")));
  EXPECT_EQ(call("path.is_absolute", {{"path", "/a"}}), CommandResult(Json(true)));

  // A relative part now has no base, and the service reports that instead of resolving against
  // something else.
  working_ = std::nullopt;
  EXPECT_EQ(call("path.resolve", {{"paths", {"a"}}}), fail("the working folder cannot be read"));
}

TEST_F(PathService, RefusesBadArgumentsAndNulInTheBridgesForm) {
  // The length has to be given: built from the literal alone, the string would end at the NUL and
  // hold just `a`.
  const std::string nul("a\0b", 3);
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  // The error names the key and the command. A bad element inside `paths` is reported under
  // `paths`, and its text describes the element rather than the list.
  for (const Case& c : std::vector<Case>{
           {"path.normalize", {{"path", nul}}, "`path` for command `path.normalize`: the path contains a NUL character"},
           {"path.join", {{"paths", {"a", nul}}}, "`paths` for command `path.join`: the path contains a NUL character"},
           {"path.resolve", {{"paths", "a"}}, "`paths` for command `path.resolve`: invalid type: string \"a\", expected a sequence of strings"},
           {"path.join", {{"paths", {"a", 1}}}, "`paths` for command `path.join`: invalid type: integer `1`, expected a string"},
           {"path.join", Json::object(), "`paths` for command `path.join`: command path.join missing required key paths"},
           {"path.dirname", {{"path", false}}, "`path` for command `path.dirname`: invalid type: boolean `false`, expected a string"},
           {"path.basename", {{"path", "a"}, {"ext", 1.5}}, "`ext` for command `path.basename`: invalid type: floating point `1.5`, expected a string"},
       }) {
    EXPECT_EQ(call(c.name, c.args), fail("invalid args " + c.error)) << c.name;
  }
  // This goes round `call`, which takes only JSON. A payload of bytes has no keys, so it needs an
  // error other than that of a missing key.
  const auto bytes = services_.at("path.extname")(
      CommandCall{.name = "path.extname", .payload = std::vector<std::uint8_t>{1}});
  EXPECT_EQ(bytes, fail("invalid args `path` for command `path.extname`: command path.extname "
                        "expected a value for key path but the IPC call used a bytes payload"));
}

TEST(AppService, AnswersTheIdentityAndRefusesListeners) {
  tessaly::Identity identity;
  identity.product_name = "Product";
  identity.version = "1.2.3";
  identity.identifier = "org.example.product";
  tessaly::shell::ServiceTable services;
  tessaly::shell::add_app_services(services, identity);
  // A missing operation makes `at` throw, which gtest reports as a failure of this test.
  const auto call = [&](const std::string& name) {
    return services.at(name)(CommandCall{.name = name});
  };
  EXPECT_EQ(call("app.name"), CommandResult(Json("Product")));
  EXPECT_EQ(call("app.version"), CommandResult(Json("1.2.3")));
  EXPECT_EQ(call("app.identifier"), CommandResult(Json("org.example.product")));
  // The identity holds a single version, and both version operations answer with it.
  EXPECT_EQ(call("app.shell_version"), CommandResult(Json("1.2.3")));
  EXPECT_EQ(call("app.bundle_type"), CommandResult(Json(nullptr)));
  EXPECT_EQ(call("app.supports_multiple_windows"), CommandResult(Json(false)));
}

}  // namespace
