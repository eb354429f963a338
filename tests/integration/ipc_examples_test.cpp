// tessaly-ipc as a real process, answering the documented examples line by
// line. It is copied into a folder of its own so that a `node` beside it can
// be told apart from one on PATH.
#include <gtest/gtest.h>

#include "ipc_console.hpp"
#include "platform/text.hpp"
#include "support/engine_endings.hpp"
#include "support/test_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaly::testing_support;

// Three separate folders under one root, for the program, for PATH and for the working directory,
// so that a test can place a fake `node` in exactly one of them and see whether it is found.
class IpcConsole : public ::testing::Test {
 protected:
  TempDir root;
  fs::path app = root / "app";
  fs::path path_dir = root / "path";
  fs::path work = root / "work";
  // Set before `SetUp` creates the folder, which is fine because PATH is just text until a program
  // is looked up. The console inherits it when it is started.
  ScopedEnv path{"PATH", path_dir.string()};

  void SetUp() override {
    fs::create_directories(app);
    fs::create_directories(path_dir);
    fs::create_directories(work);
    fs::copy_file(children_directory() / "tessaly-ipc", app / "tessaly-ipc");
  }

  // Runs the console from `work` and returns its output lines.
  std::string converse(const std::string& input) {
    // Current for this one run; the path is put back when the function returns.
    ScopedCwd cwd{work};
    const ProgramRun run = run_with_input(app / "tessaly-ipc", input);
    // Status 0 is expected even when every line was answered with an error: a failed command is an
    // answer, not a failure of the console.
    EXPECT_EQ(run.status, 0);
    return run.output;
  }
};

TEST_F(IpcConsole, AnswersTheArgumentAndNameExamplesExactly) {
  install_fake(path_dir, "node");
  write_file(path_dir / "scan.stdout", "R");
  // Eleven requests, one per line. A raw string takes no escapes, so each newline is a literal of
  // its own joined to it.
  const std::string input =
      R"({"cmd":"execute_scan","args":{}})" "\n"
      R"({"cmd":"execute_clean","args":{"workspacePath":42}})" "\n"
      R"({"cmd":"execute_scan","args":{"workspacePath":null}})" "\n"
      R"({"cmd":"execute_scan","args":{"workspacePath":[]}})" "\n"
      R"({"cmd":"execute_scan","args":{"workspacepath":"/w"}})" "\n"
      R"({"cmd":"Execute_Scan","args":{"workspacePath":"/w"}})" "\n"
      R"({"cmd":"execute_scan ","args":{"workspacePath":"/w"}})" "\n"
      R"({"cmd":"execute","args":{"workspacePath":"/w"}})" "\n"
      R"({"cmd":"execute_scan","args":{"workspacePath":"","extra":true}})" "\n"
      R"({"cmd":"get_engine_telemetry","args":[1]})" "\n"
      R"({"cmd":"get_engine_telemetry"})" "\n";
  // Eleven answers in the same order. Names are matched exactly and echoed as they came:
  // `execute_scan ` gives two spaces before "not found", one of them its own. An empty workspace
  // is a valid string, an extra key is ignored, and telemetry does not look at its arguments.
  EXPECT_EQ(converse(input),
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: command execute_scan missing required key workspacePath"})" "\n"
            R"({"err":"invalid args `workspacePath` for command `execute_clean`: invalid type: integer `42`, expected a string"})" "\n"
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: invalid type: null, expected a string"})" "\n"
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: invalid type: sequence, expected a string"})" "\n"
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: command execute_scan missing required key workspacePath"})" "\n"
            R"({"err":"Command Execute_Scan not found"})" "\n"
            R"({"err":"Command execute_scan  not found"})" "\n"
            R"({"err":"Command execute not found"})" "\n"
            R"({"ok":"R"})" "\n"
            R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})" "\n"
            R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})" "\n");
  // Only the one well-formed scan reached the engine.
  EXPECT_EQ(recorded_runs(path_dir, "node"),
            (std::vector<std::vector<std::string>>{
                {"d:/Brenvik/Tessaly/packages/cli/dist/tessaly.bundle.cjs", "scan", "", "--json"}}));
}

class IpcConsoleOutcome : public IpcConsole, public ::testing::WithParamInterface<EngineEnding> {};

TEST_P(IpcConsoleOutcome, AnswersTheEngineOutcomeExactly) {
  const EngineEnding& c = GetParam();
  install_fake(path_dir, "node");
  write_file(path_dir / "scan.stdout", c.stdout_bytes);
  write_file(path_dir / "scan.stderr", c.stderr_bytes);
  write_file(path_dir / "scan.exit", std::to_string(c.exit_code));
  // The clean fails the same way in every row; the rows differ in how the scan ends, which both
  // requests run.
  write_file(path_dir / "clean.stderr", "clean failed");
  write_file(path_dir / "clean.exit", "9");
  const std::string scan = R"({"cmd":"execute_scan","args":{"workspacePath":"/repo"}})" "\n";
  const std::string clean = R"({"cmd":"execute_clean","args":{"workspacePath":"/repo"}})" "\n";
  // Both requests go to one process, so this also shows that the outcome of the first does not
  // disturb the second.
  EXPECT_EQ(converse(scan + clean), console_line(c.scan) + "\n" + console_line(c.clean) + "\n");
}

// The console writes a report out as the engine writes it, once it is sure
// the report is the answer; held until the engine ends, it writes the same
// bytes. Both ways, for the table's endings and for `report`.
void expect_streamed_as_held(const std::string& report, const EngineEnding* c) {
  for (const char* command : {"execute_scan", "execute_clean"}) {
    const std::string line = std::string(R"({"cmd":")") + command + R"(","args":{"workspacePath":"/repo"}})";
    const std::string streamed = tessaly::ipc::answer_line(line, &tessaly::dispatch_command_with_control,
                                                           tessaly::ipc::Reports::streamed);
    const std::string held = tessaly::ipc::answer_line(line, &tessaly::dispatch_command_with_control,
                                                       tessaly::ipc::Reports::held);
    EXPECT_TRUE(streamed == held) << command << ", " << report.size() << " bytes";
    if (c != nullptr) {
      EXPECT_EQ(streamed, console_line(std::string(command) == "execute_scan" ? c->scan : c->clean));
    }
  }
}

TEST_P(IpcConsoleOutcome, StreamedAndHeldReportsAreTheSameBytes) {
  const EngineEnding& c = GetParam();
  install_fake(path_dir, "node");
  write_file(path_dir / "scan.stdout", c.stdout_bytes);
  write_file(path_dir / "scan.stderr", c.stderr_bytes);
  write_file(path_dir / "scan.exit", std::to_string(c.exit_code));
  ScopedCwd cwd{work};
  expect_streamed_as_held(c.stdout_bytes, &c);
}

// A report larger than the pipe holds, with invalid bytes and four-byte
// characters all through it (and so at the ends of reads), white space
// first and last; and the same as a failed scan's standard error.
TEST_F(IpcConsole, LargeReportsAndErrorsStreamedAndHeldAreTheSameBytes) {
  install_fake(path_dir, "node");
  std::string large = " \n\t";
  for (int i = 0; large.size() < (3u << 20); ++i) {
    large += "{\"f\":\"caf\xC3\xA9\",\"x\":\"\xF0\x9F\x98\x80\"}" + std::string(static_cast<std::size_t>(i % 13), 'z');
    if (i % 7 == 3) large += "\xFF\xE2\x82 \x80";
  }
  large += "\xF0\x9F\x98\n ";
  ScopedCwd cwd{work};
  write_file(path_dir / "scan.stdout", large);
  write_file(path_dir / "scan.exit", "1");
  expect_streamed_as_held(large, nullptr);
  write_file(path_dir / "scan.stdout", "\n");
  write_file(path_dir / "scan.stderr", large);
  expect_streamed_as_held(large, nullptr);
  const std::string scan = R"({"cmd":"execute_scan","args":{"workspacePath":"/repo"}})";
  EXPECT_TRUE(tessaly::ipc::answer_line(scan) ==
              "{\"err\":" + json_quoted("Scan error: " + tessaly::text::decode_utf8_lossy(large)) + "}");
}

// A failed scan's standard error larger than is held in memory (it goes on
// into a temporary file on the way): answered exactly, by the console as a
// process and by the line it answers here, however it was read.
TEST_F(IpcConsole, AnErrorTooLargeToHoldIsAnsweredExactly) {
  install_fake(path_dir, "node");
  std::string large = "\xEF\xBB\xBF";
  for (int i = 0; large.size() < (20u << 20); ++i) {
    large += "{\"f\":\"caf\xC3\xA9\",\"x\":\"\xF0\x9F\x98\x80\\\t\"}" + std::string(static_cast<std::size_t>(i % 13), 'z');
    if (i % 7 == 3) large += "\xFF\xE2\x82 \x80";
  }
  large += "\xF0\x9F\x98";
  write_file(path_dir / "scan.stdout", " \n");
  write_file(path_dir / "scan.stderr", large);
  write_file(path_dir / "scan.exit", "3");
  const std::string expected = "{\"err\":" + json_quoted("Scan error: " + tessaly::text::decode_utf8_lossy(large)) + "}";
  const std::string scan = R"({"cmd":"execute_scan","args":{"workspacePath":"/repo"}})";
  const std::string answered = converse(scan + "\n");
  EXPECT_EQ(answered.size(), expected.size() + 1);
  EXPECT_TRUE(answered == expected + "\n");
  ScopedCwd cwd{work};
  for (const auto reports : {tessaly::ipc::Reports::streamed, tessaly::ipc::Reports::held}) {
    EXPECT_TRUE(tessaly::ipc::answer_line(scan, &tessaly::dispatch_command_with_control, reports) == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, IpcConsoleOutcome, ::testing::ValuesIn(kEngineEndings), ending_name);

TEST_F(IpcConsole, NodeBesideTheExecutableWinsAndTheCurrentDirectoryIsNeverSearched) {
  const std::string scan = R"({"cmd":"execute_scan","args":{"workspacePath":"/repo"}})" "\n";
  // The fakes are added from the place that must not be searched up to the one that wins, and none
  // is removed. Each prints where it lies, so the answer names the one that ran.
  install_fake(work, "node");
  write_file(work / "default.stdout", "from the current directory");
  EXPECT_EQ(converse(scan), R"({"err":"Process launch error: program not found"})" "\n");

  install_fake(path_dir, "node");
  write_file(path_dir / "default.stdout", "from PATH");
  EXPECT_EQ(converse(scan), R"({"ok":"from PATH"})" "\n");

  install_fake(app, "node");
  write_file(app / "default.stdout", "from beside the executable");
  EXPECT_EQ(converse(scan), R"({"ok":"from beside the executable"})" "\n");
  // Checked last, after all three runs: the fake in the working directory was not started once.
  EXPECT_TRUE(recorded_runs(work, "node").empty());
}

// Installed as the .deb lays it out (<prefix>/bin, <prefix>/lib/tessaly-desktop),
// the program finds its bundle from any working directory; a bundle in the
// working directory still comes first.
TEST_F(IpcConsole, FindsTheBundleInItsPrivateLibraryFolderFromAnyWorkingDirectory) {
  install_fake(path_dir, "node");
  // The program lies in `root/app`, which takes the place of `<prefix>/bin`; its library folder is
  // then found beside that folder, under `lib`.
  const fs::path installed = root / "lib" / "tessaly-desktop" / "tessaly.bundle.cjs";
  write_file(installed, "// engine");
  const std::string scan = R"({"cmd":"execute_scan","args":{"workspacePath":"/repo"}})" "\n";
  // The answer does not matter here; what counts is the bundle path that the fake `node` records.
  converse(scan);
  write_file(work / "tessaly.bundle.cjs", "// a working copy's engine");
  converse(scan);
  const auto runs = recorded_runs(path_dir, "node");
  ASSERT_EQ(runs.size(), 2u);
  // The installed path is compared in resolved form, as the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(runs[0][0], fs::canonical(installed).string());
  // The bundle in the working directory is passed on as the relative path, not resolved.
  EXPECT_EQ(runs[1][0], "./tessaly.bundle.cjs");
}

TEST_F(IpcConsole, WithoutAnyChildProgramEveryCommandStillAnswers) {
  // No fake is installed anywhere, so PATH leads to an empty folder. The four requests share one
  // process, which has to go on after each failed launch.
  const std::string input =
      R"({"cmd":"execute_scan","args":{"workspacePath":"/repo"}})" "\n"
      R"({"cmd":"execute_clean","args":{"workspacePath":"/repo"}})" "\n"
      R"({"cmd":"select_folder"})" "\n"
      R"({"cmd":"get_engine_telemetry"})" "\n";
  // The folder dialog has its own error prefix, the two engine commands share one, and telemetry
  // succeeds because it needs no child program.
  EXPECT_EQ(converse(input),
            R"({"err":"Process launch error: program not found"})" "\n"
            R"({"err":"Process launch error: program not found"})" "\n"
            R"({"err":"Folder dialog error: program not found"})" "\n"
            R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})" "\n");
}

}  // namespace
