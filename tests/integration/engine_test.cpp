// Scan, clean and the engine locator through the command bridge, with a fake
// `node` that records how it was started and answers as each case needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/engine_endings.hpp"
#include "support/test_env.hpp"
#include "core/command_bridge.hpp"
#include "core/engine/engine_locator.hpp"
#include "support/moving_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaly::testing_support;
using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using Runs = std::vector<std::vector<std::string>>;

// Checks the scan and clean commands from dispatch to answer, and the search for the bundle on its
// own. The engine tests script a fake `node` through files in the folder that PATH names, dispatch
// a command, then compare the answer as text and the recorded argument lists. Those files must be
// written before the call they steer and stay in force until rewritten. The locator tests lay out
// files around the current directory and compare the path returned.
constexpr const char* kCandidate1 = "d:/Brenvik/Tessaly/packages/cli/dist/tessaly.bundle.cjs";

// The answer is read as soon as the dispatch returns, so a handler called later would show up here
// as zero answers. The count catches a second answer, which would otherwise just overwrite the
// first.
CommandResult call(const std::string& name, const std::string& workspace) {
  std::optional<CommandResult> answer;
  int answers = 0;
  const bool handled = tessaly::dispatch_command(
      CommandCall{.name = name, .payload = Json{{"workspacePath", workspace}}},
      [&](tessaly::CommandAnswer result) {
        ++answers;
        answer = tessaly::to_result(result);
      });
  EXPECT_TRUE(handled);
  EXPECT_EQ(answers, 1);
  return answer.value_or(std::unexpected(std::string("no answer")));
}

// Turns both outcomes into one string, so a single comparison covers the kind and the text.
// `get<std::string>()` throws for JSON of another type, so this fits only commands whose report is
// a string.
std::string show(const CommandResult& result) {
  return result ? "ok:" + result->get<std::string>() : "err:" + result.error();
}

class EngineTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the folders exist before PATH and
  // the current directory name them, and outlive both guards.
  TempDir bin;
  TempDir work;
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedCwd cwd{work.path()};

  void SetUp() override { install_fake(bin.path(), "node"); }
  void engine(const std::string& mode, const std::string& out, const std::string& err, int code) {
    write_file(bin / (mode + ".stdout"), out);
    write_file(bin / (mode + ".stderr"), err);
    write_file(bin / (mode + ".exit"), std::to_string(code));
  }
  Runs runs() const { return recorded_runs(bin.path(), "node"); }
};

TEST_F(EngineTest, ScanStartsNodeWithTheBundleAndTheWorkspaceUnchanged) {
  engine("scan", "{\"files\":3}\n", "", 0);
  // An empty path must still arrive as an argument of its own, and the padding, the trailing
  // backslash and the UTF-8 bytes must not be trimmed, escaped or converted.
  for (const std::string workspace : {"/home/me/My Repo", "", "  padded  ", "C:\\w\\", "caf\xC3\xA9"}) {
    EXPECT_EQ(show(call("execute_scan", workspace)), "ok:{\"files\":3}\n");
  }
  EXPECT_EQ(runs(), (Runs{{kCandidate1, "scan", "/home/me/My Repo", "--json"},
                          {kCandidate1, "scan", "", "--json"},
                          {kCandidate1, "scan", "  padded  ", "--json"},
                          {kCandidate1, "scan", "C:\\w\\", "--json"},
                          {kCandidate1, "scan", "caf\xC3\xA9", "--json"}}));
}

TEST_F(EngineTest, CleanRunsCleanThenTheSameScanWithOneBundlePath) {
  write_file(work / "tessaly.bundle.cjs", "// engine");
  // Clean exits with 3 and has text on both outputs, yet the answer is the scan's "report" alone:
  // a failed clean neither stops the scan nor reaches the caller.
  engine("clean", "cleaned 2 files", "clean failed badly", 3);
  engine("scan", "report", "", 0);
  EXPECT_EQ(show(call("execute_clean", "/w s")), "ok:report");
  EXPECT_EQ(runs(), (Runs{{"./tessaly.bundle.cjs", "clean", "/w s", "--auto-fix", "--backup"},
                          {"./tessaly.bundle.cjs", "scan", "/w s", "--json"}}));
}

std::string show(const Answer& answer) { return (answer.ok ? "ok:" : "err:") + answer.text; }

class EngineOutcome : public EngineTest, public ::testing::WithParamInterface<EngineEnding> {};

TEST_P(EngineOutcome, AnswersFollowTheExitCodeAndTheReport) {
  const EngineEnding& c = GetParam();
  engine("scan", c.stdout_bytes, c.stderr_bytes, c.exit_code);
  engine("clean", "", "clean stderr", 1);
  EXPECT_EQ(show(call("execute_scan", "/w")), show(c.scan));
  EXPECT_EQ(show(call("execute_clean", "/w")), show(c.clean));

  // The same answers with the report kept in a store (the window's way).
  tessaly::CommandControl control;
  control.engine.report_store = &MovingStore::make;
  for (const auto& [name, expected] : {std::pair{"execute_scan", &c.scan}, std::pair{"execute_clean", &c.clean}}) {
    std::optional<CommandResult> answer;
    tessaly::dispatch_command_with_control(CommandCall{.name = name, .payload = Json{{"workspacePath", "/w"}}},
                                           control,
                                           [&](tessaly::CommandAnswer result) { answer = tessaly::to_result(result); });
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_EQ(show(*answer), show(*expected)) << name << ", kept in a store";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineOutcome, ::testing::ValuesIn(kEngineEndings), ending_name);

TEST_F(EngineTest, AnEngineKilledByASignalFailsTheScan) {
  // The exit file holds 0, so the failure has to come from the signal; the runner reports such a
  // death as 128 plus the signal number, which is not zero.
  engine("scan", "", "dying", 0);
  write_file(bin / "scan.signal", "");
  EXPECT_EQ(show(call("execute_scan", "/w")), "err:Scan error: dying");
}

TEST_F(EngineTest, WithoutNodeBothCommandsReportTheLaunchError) {
  fs::remove(bin / "node");
  install_fake(work.path(), "node");  // in the current directory only: never found
  EXPECT_EQ(show(call("execute_scan", "/w")), "err:Process launch error: program not found");
  EXPECT_EQ(show(call("execute_clean", "/w")), "err:Process launch error: program not found");
  EXPECT_TRUE(recorded_runs(work.path(), "node").empty());
}

// Keys are matched by exact case, so `workspacepath` counts as missing. The empty run list shows
// that arguments are checked before the engine starts.
TEST_F(EngineTest, ArgumentErrorsStartNoEngine) {
  std::optional<CommandResult> answer;
  ASSERT_TRUE(tessaly::dispatch_command(
      CommandCall{.name = "execute_scan", .payload = Json{{"workspacepath", "/w"}}},
      [&](tessaly::CommandAnswer r) { answer = tessaly::to_result(r); }));
  EXPECT_EQ(show(*answer),
            "err:invalid args `workspacePath` for command `execute_scan`: command execute_scan missing "
            "required key workspacePath");
  EXPECT_TRUE(runs().empty());
}

TEST_F(EngineTest, EveryCallStartsAfreshAndFailuresChangeNothingLater) {
  engine("scan", "", "first", 1);
  EXPECT_EQ(show(call("execute_scan", "/w")), "err:Scan error: first");
  engine("scan", "second", "", 0);
  EXPECT_EQ(show(call("execute_scan", "/w")), "ok:second");
  // An empty file is enough, since the locator tests existence and not content. The changed first
  // argument of the last run shows that the bundle is looked up again for each call.
  write_file(work / "tessaly.bundle.cjs", "");  // appears between two calls
  EXPECT_EQ(show(call("execute_scan", "/w")), "ok:second");
  EXPECT_EQ(runs().back().front(), "./tessaly.bundle.cjs");
}

class Locator : public ::testing::Test {
 protected:
  TempDir root;
  // Two levels deep, so that `../../` from `work` is `root` and stays inside the temporary folder.
  fs::path work = root / "a" / "b";
  void SetUp() override { fs::create_directories(work); }
};

// Files are added from the lowest priority to the highest, so each new one has to win over those
// already present.
TEST_F(Locator, TakesTheFirstCandidateThatExistsInOrder) {
  ScopedCwd cwd{work};
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), kCandidate1);

  write_file(work / "tessaly.bundle.cjs", "");
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), "./tessaly.bundle.cjs");

  write_file(root / "packages/cli/dist/tessaly.bundle.cjs", "");  // ../../ from work
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), "../../packages/cli/dist/tessaly.bundle.cjs");

  // Here a drive-letter path is relative: "d:" is a folder of the current directory.
  write_file(work / kCandidate1, "");
  // The fallback has this same text, but with two other candidates present it can only be returned
  // because the file was found.
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), kCandidate1);
}

// The installed app's bundle, found from the program's path, comes after the
// four and before the fallback: a development tree that holds a bundle keeps
// using it, and the fallback stays the first candidate.
TEST_F(Locator, TheInstalledBundleComesAfterTheFourAndBeforeTheFallback) {
  ScopedCwd cwd{work};
  const fs::path installed = root / "lib" / "tessaly-desktop" / "tessaly.bundle.cjs";
  EXPECT_EQ(tessaly::engine::find_engine_bundle(installed), kCandidate1);  // not there
  EXPECT_EQ(tessaly::engine::find_engine_bundle(std::nullopt), kCandidate1);

  write_file(installed, "");
  EXPECT_EQ(tessaly::engine::find_engine_bundle(installed), installed.string());
  EXPECT_EQ(tessaly::engine::find_engine_bundle(std::nullopt), kCandidate1);

  struct Case {
    fs::path in_tree;
    std::string found;
  };
  // Each file is removed after its turn, so just one competes with the installed bundle. The last
  // row proves a find although it equals the fallback: had it been missed, `installed` would have
  // been returned.
  for (const Case& c : {Case{work / "tessaly.bundle.cjs", "./tessaly.bundle.cjs"},
                        Case{root / "packages/cli/dist/tessaly.bundle.cjs",
                             "../../packages/cli/dist/tessaly.bundle.cjs"},
                        Case{work / kCandidate1, kCandidate1}}) {
    write_file(c.in_tree, "");
    EXPECT_EQ(tessaly::engine::find_engine_bundle(installed), c.found) << c.in_tree;
    fs::remove(c.in_tree);
  }
}

TEST_F(Locator, FollowsLinksAndCountsDirectories) {
  ScopedCwd cwd{work};
  fs::create_symlink(work / "missing-target.cjs", work / "tessaly.bundle.cjs");
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), kCandidate1);  // a dangling link is not there

  fs::remove(work / "tessaly.bundle.cjs");
  fs::create_directory(work / "tessaly.bundle.cjs");
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), "./tessaly.bundle.cjs");
}

TEST_F(Locator, ResolvesAgainstTheCurrentDirectoryAtEachCall) {
  write_file(root / "tessaly.bundle.cjs", "");
  {
    ScopedCwd cwd{root.path()};
    EXPECT_EQ(tessaly::engine::find_engine_bundle(), "./tessaly.bundle.cjs");
  }
  // The result for `root` must not be remembered: from `work` the file lies two levels up, where
  // no candidate points, so the fallback comes back.
  ScopedCwd cwd{work};
  EXPECT_EQ(tessaly::engine::find_engine_bundle(), kCandidate1);
}

}  // namespace
