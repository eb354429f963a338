// select_folder with a fake dialog program: what it prints decides the answer.
#include <gtest/gtest.h>

#include <optional>

#include "support/expected_texts.hpp"
#include "support/test_env.hpp"
#include "core/command_bridge.hpp"
#include "core/desktop/folder_picker.hpp"

namespace {

using namespace tessaly::testing_support;
using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;

// Checks the `select_folder` command and the launch options built for its dialog. `pick`
// dispatches the command and turns the answer into text, dumping the JSON so that a path appears
// in quotes and a cancelled dialog as `null`. A fake `zenity`, found through the fixture's PATH,
// answers with what `prints` has written to its files, so that call has to come before `pick`. The
// option builders are also compared directly, without starting a dialog.
std::string pick(Json args = Json::object()) {
  std::optional<CommandResult> answer;
  EXPECT_TRUE(tessaly::dispatch_command(CommandCall{.name = "select_folder", .payload = std::move(args)},
                                        [&](tessaly::CommandAnswer r) { answer = tessaly::to_result(r); }));
  if (!answer) return "no answer";
  return *answer ? "ok:" + answer->value().dump() : "err:" + answer->error();
}

class FolderPicker : public ::testing::Test {
 protected:
  TempDir bin;
  TempDir work;
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedCwd cwd{work.path()};
  // HOME is fixed, so the expected `--filename` does not depend on the account running the tests.
  ScopedEnv home{"HOME", "/home/me"};
  void SetUp() override { install_fake(bin.path(), "zenity"); }
  void prints(const std::string& out, int code = 0) {
    write_file(bin / "default.stdout", out);
    // Each run also has a warning on standard error, so the expected answers show that this text
    // is ignored.
    write_file(bin / "default.stderr", "Gtk-WARNING: cannot open display");
    write_file(bin / "default.exit", std::to_string(code));
  }
};

TEST_F(FolderPicker, StartsTheDialogWithItsFixedArguments) {
  prints("/home/me/repo\n");
  EXPECT_EQ(pick(), "ok:\"/home/me/repo\"");
  EXPECT_EQ(recorded_runs(bin.path(), "zenity"),
            (std::vector<std::vector<std::string>>{
                {"--file-selection", "--directory", "--title=Select Local Target Repository for Tessaly",
                 "--filename=/home/me/"}}));
}

// The dialog opens in the home folder; without one it is not told where.
TEST(ZenityDialog, StartsInTheHomeFolder) {
  struct Case {
    std::optional<std::string_view> home;
    std::vector<std::string> added;
  };
  // The path ends in exactly one slash: `/home/me` gains one, `/home/me/` and `/` keep theirs. An
  // empty home counts as unset and adds no argument.
  for (const Case& c : {Case{"/home/me", {"--filename=/home/me/"}},
                        Case{"/home/me/", {"--filename=/home/me/"}},
                        Case{"/home/My Name \xC3\xA9", {"--filename=/home/My Name \xC3\xA9/"}},
                        Case{"/", {"--filename=/"}},
                        Case{"", {}},
                        Case{std::nullopt, {}}}) {
    std::vector<std::string> want = {"--file-selection", "--directory",
                                     "--title=Select Local Target Repository for Tessaly"};
    want.insert(want.end(), c.added.begin(), c.added.end());
    const tessaly::platform::LaunchOptions dialog = tessaly::desktop::zenity_dialog(c.home);
    EXPECT_EQ(dialog.program, "zenity");
    EXPECT_EQ(dialog.arguments, want) << c.home.value_or("(unset)");
  }
}

TEST_F(FolderPicker, AnswersTheTrimmedPathOrNull) {
  struct Case {
    std::string out;
    int code;
    std::string answer;
  };
  // No-break and ideographic spaces are trimmed like ASCII white space, while the space inside a
  // name stays. The invalid byte FF becomes U+FFFD. The exit code does not decide: 5 with a path
  // still answers the path, and nothing but white space gives null even with 0.
  for (const Case& c : {Case{"/home/me/My Repo\n", 0, "ok:\"/home/me/My Repo\""},
                        Case{"\xC2\xA0 /srv/caf\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6\r\n", 0,
                             "ok:\"/srv/caf\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6\""},
                        Case{"/tmp/bad\xFF\n", 0, "ok:\"/tmp/bad\xEF\xBF\xBD\""},
                        Case{"", 1, "ok:null"},                  // Cancel
                        Case{" \n\t\xE3\x80\x80\n", 0, "ok:null"},  // white space only
                        Case{"/still/answered\n", 5, "ok:\"/still/answered\""}}) {
    prints(c.out, c.code);
    EXPECT_EQ(pick(), c.answer) << c.out;
  }
}

TEST_F(FolderPicker, ArgumentsChangeNothing) {
  prints("/x\n");
  for (const Json& args : {Json::object(), Json{{"workspacePath", 1}}, Json(nullptr), Json::array({1, 2})}) {
    EXPECT_EQ(pick(args), "ok:\"/x\"");
  }
  // One start for each of the four payloads, so none was rejected ahead of the dialog.
  EXPECT_EQ(recorded_runs(bin.path(), "zenity").size(), 4u);
}

TEST_F(FolderPicker, AMissingDialogProgramIsAFolderDialogError) {
  std::filesystem::remove(bin / "zenity");
  install_fake(work.path(), "zenity");  // current directory only: never started
  EXPECT_EQ(pick(), "err:Folder dialog error: program not found");
  EXPECT_TRUE(recorded_runs(work.path(), "zenity").empty());
}

TEST(FolderDialogScript, TheWindowsDialogIsKeptByteForByte) {
  const tessaly::platform::LaunchOptions dialog = tessaly::desktop::powershell_dialog();
  EXPECT_EQ(dialog.program, "powershell");
  EXPECT_EQ(dialog.arguments, tessaly::expected::kPowerShellDialogArguments);
}

}  // namespace
