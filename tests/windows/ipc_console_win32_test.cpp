// tessaly-ipc.exe as a whole, started from a folder of its own: which node
// and powershell it starts, what they receive, and the answers it gives.
#include <gtest/gtest.h>

#include <sstream>

#include "support/expected_texts.hpp"
#include "support/engine_endings.hpp"
#include "support/test_env.hpp"

namespace {

using namespace tessaly::testing_support;
using Lines = std::vector<std::string>;

// UTF-8 of "C:\work space\repo é" and of U+FFFD.
constexpr std::string_view kWorkspace = "C:\\work space\\repo \xC3\xA9";
constexpr std::string_view kScanCall =
    R"({"cmd":"execute_scan","args":{"workspacePath":"C:\\work space\\repo )" "\xC3\xA9" R"("}})";
constexpr std::string_view kCleanCall =
    R"({"cmd":"execute_clean","args":{"workspacePath":"C:\\work space\\repo )" "\xC3\xA9" R"("}})";
constexpr std::string_view kFolderCall = R"({"cmd":"select_folder","args":{"ignored":1}})";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class IpcConsoleTest : public ::testing::Test {
 protected:
  TempDir root;
  fs::path app = root / "app";
  fs::path on_path = root / "on-path";
  fs::path work = root / "work";
  ScopedEnv path{"PATH", on_path.string()};

  void SetUp() override {
    fs::create_directories(app);
    fs::create_directories(on_path);
    fs::create_directories(work);
    fs::copy_file(children_directory() / "tessaly-ipc.exe", app / "tessaly-ipc.exe");
  }

  // The answers to `calls`, one per line. The console writes Windows line
  // ends; the answer texts are what is compared.
  Lines ask(const Lines& calls) {
    std::string input;
    for (const std::string& call : calls) input.append(call).append("\n");
    std::string output;
    {
      const ScopedCwd cwd(work);
      output = run_with_input(app / "tessaly-ipc.exe", input).output;
    }
    Lines answers;
    std::istringstream stream(output);
    // Answers end with a bare line feed, as on every platform: a stray
    // carriage return stays on the line and fails the comparison.
    for (std::string line; std::getline(stream, line);) answers.push_back(line);
    return answers;
  }
};

class IpcConsoleOutcome : public IpcConsoleTest, public ::testing::WithParamInterface<EngineEnding> {};

TEST_P(IpcConsoleOutcome, ScanAndCleanAnswerTheEngineOutput) {
  const EngineEnding& c = GetParam();
  install_fake(app, "node");
  write_file(app / "scan.stdout", c.stdout_bytes);
  write_file(app / "scan.stderr", c.stderr_bytes);
  write_file(app / "scan.exit", std::to_string(c.exit_code));
  // The clean run fails loudly; only the scan after it is answered.
  write_file(app / "clean.stderr", "clean failed");
  write_file(app / "clean.exit", "9");
  EXPECT_EQ(ask({std::string(kScanCall), std::string(kCleanCall)}),
            (Lines{console_line(c.scan), console_line(c.clean)}));

  const std::string bundle = "d:/Brenvik/Tessaly/packages/cli/dist/tessaly.bundle.cjs";
  const std::string workspace(kWorkspace);
  const std::vector<std::string> scan = {bundle, "scan", workspace, "--json"};
  const std::vector<std::string> clean = {bundle, "clean", workspace, "--auto-fix", "--backup"};
  EXPECT_EQ(recorded_runs(app, "node"), (std::vector<std::vector<std::string>>{scan, clean, scan}));
}

INSTANTIATE_TEST_SUITE_P(Table, IpcConsoleOutcome, ::testing::ValuesIn(kEngineEndings), ending_name);

TEST_F(IpcConsoleTest, WithoutNodeBothCommandsReportProgramNotFound) {
  // A node in the current directory, and node scripts beside the host, are
  // never started.
  install_fake(work, "node");
  write_file(app / "node.bat", "@echo {} \r\n");
  write_file(app / "node.cmd", "@echo {} \r\n");
  EXPECT_EQ(ask({std::string(kScanCall), std::string(kCleanCall)}),
            (Lines{R"({"err":"Process launch error: program not found"})",
                   R"({"err":"Process launch error: program not found"})"}));
  EXPECT_FALSE(fs::exists(work / "node.log"));
}

TEST_F(IpcConsoleTest, NodeBesideTheHostComesBeforePath) {
  install_fake(app, "node");
  install_fake(on_path, "node");
  write_file(app / "scan.stdout", "beside");
  write_file(on_path / "scan.stdout", "on path");
  EXPECT_EQ(ask({std::string(kScanCall)}), (Lines{R"({"ok":"beside"})"}));
  EXPECT_FALSE(fs::exists(on_path / "node.log"));

  fs::remove(app / "node.exe");
  EXPECT_EQ(ask({std::string(kScanCall)}), (Lines{R"({"ok":"on path"})"}));
}

TEST_F(IpcConsoleTest, FolderPickerRunsPowerShellWithTheDialogScript) {
  install_fake(app, "powershell");
  struct Case {
    std::string stdout_bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"C:\\Users\\Zo\xC3\xAB\\repo\r\n", "{\"ok\":\"C:\\\\Users\\\\Zo\xC3\xAB\\\\repo\"}"},
      {"  \r\n\t\r\n", R"({"ok":null})"},
      {"", R"({"ok":null})"},
      {"\xFF\r\n", "{\"ok\":\"" + std::string(kReplacement) + "\"}"},
  };
  for (const Case& c : cases) {
    write_file(app / "default.stdout", c.stdout_bytes);
    write_file(app / "default.stderr", "ignored");
    write_file(app / "default.exit", "1");
    EXPECT_EQ(ask({std::string(kFolderCall)}), (Lines{c.answer})) << c.stdout_bytes;
  }

  const auto runs = recorded_runs(app, "powershell");
  ASSERT_EQ(runs.size(), std::size(cases));
  for (const auto& run : runs) EXPECT_EQ(run, tessaly::expected::kPowerShellDialogArguments);
}

TEST_F(IpcConsoleTest, FolderPickerWithoutPowerShell) {
  install_fake(work, "powershell");
  const Lines answers = ask({std::string(kFolderCall), R"({"cmd":"get_engine_telemetry","args":{"x":[]}})"});
  ASSERT_EQ(answers.size(), 2u);
  // The system folders of a Windows installation do not hold powershell.exe
  // themselves (it lives in a folder of its own, reached through PATH).
  EXPECT_EQ(answers[0], R"({"err":"Folder dialog error: program not found"})");
  EXPECT_EQ(answers[1],
            R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})");
  EXPECT_FALSE(fs::exists(work / "powershell.log"));
}

}  // namespace
