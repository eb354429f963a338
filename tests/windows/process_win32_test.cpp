// Cases of the child-process runner that only Windows has: the system
// folders in the search, quoted PATH entries, .exe files only, exit codes of
// all 32 bits, and the job that holds a child's whole tree (a stop, the
// host's end) with progress reported while it runs. The cases every
// platform shares are in ../integration/process_test.cpp.
#include "platform/process.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_fixture.hpp"

namespace {

using namespace tessaly::testing_support;
using tessaly::platform::find_program;

fs::path system_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  buffer.resize(::GetSystemDirectoryW(buffer.data(), MAX_PATH));
  return buffer;
}

fs::path windows_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  buffer.resize(::GetWindowsDirectoryW(buffer.data(), MAX_PATH));
  return buffer;
}

class Win32ProcessTest : public ProcessFixture {};

TEST_F(Win32ProcessTest, SystemFolderComesBeforePathAndQuotedEntriesCount) {
  TempDir first;
  install_fake(first.path(), "probe");
  // A quoted entry is still an entry.
  const ScopedEnv quoted("PATH", ";relative;\"" + first.path().string() + "\"");
  EXPECT_TRUE(same_file(find_program("probe").value_or(""), first / "probe.exe"));

  // cmd.exe lives in the system folder, which comes before PATH.
  install_fake(first.path(), "cmd");
  EXPECT_TRUE(same_file(find_program("cmd").value_or(""), system_directory() / "cmd.exe"));
}

TEST_F(Win32ProcessTest, WindowsFolderComesAfterTheSystemFolder) {
  const ScopedEnv empty("PATH", "");
  // A program that the Windows folder holds and the system folder does not.
  const char* only_in_windows = nullptr;
  for (const char* name : {"explorer", "regedit", "hh", "winhlp32"}) {
    const std::string file = std::string(name) + ".exe";
    if (fs::exists(windows_directory() / file) && !fs::exists(system_directory() / file)) {
      only_in_windows = name;
      break;
    }
  }
  if (only_in_windows == nullptr) GTEST_SKIP() << "no program found only in the Windows folder";
  EXPECT_TRUE(same_file(find_program(only_in_windows).value_or(""),
                        windows_directory() / (std::string(only_in_windows) + ".exe")));
}

TEST_F(Win32ProcessTest, OnlyExeFilesNamedBarelyAreFound) {
  // Scripts under the name never run, and neither does a folder called like the program.
  write_file(bin / "node.bat", "@echo ran > ran.txt\r\n");
  write_file(bin / "node.cmd", "@echo ran > ran.txt\r\n");
  write_file(bin / "node", "not a program");
  fs::create_directories(bin / "folder.exe");
  for (const char* name : {"node", "folder", "node.bat", "node.cmd", "", "sub\\probe", "sub/probe", "C:probe"}) {
    EXPECT_EQ(find_program(name), std::nullopt) << name;
  }
  const auto result = run("node", {"x"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "program not found");
  EXPECT_FALSE(fs::exists(work / "ran.txt"));
  EXPECT_FALSE(fs::exists(bin / "ran.txt"));
}

TEST_F(Win32ProcessTest, ExitCodesKeepAll32Bits) {
  install_fake(bin.path(), "probe");
  // 0xC0000005 is how Windows reports an access violation.
  for (const std::uint32_t code : {256u, 0xC0000005u}) {
    write_file(bin / "default.exit", std::to_string(static_cast<std::int32_t>(code)));
    const auto result = run("probe");
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->exit_code, code);
  }
}

// --- process trees ------------------------------------------------------------

// The pids process_tree_child's "parent" mode wrote to `file`, once it has.
struct TreePids {
  DWORD child = 0;
  DWORD grandchild = 0;
};

std::optional<TreePids> wait_for_pids(const fs::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::string child_word, grandchild_word;
    TreePids pids;
    if (in >> child_word >> pids.child >> grandchild_word >> pids.grandchild) return pids;
    ::Sleep(50);
  }
  return std::nullopt;
}

// Whether process `pid` has ended, waiting up to `timeout_ms` for it.
bool ended(DWORD pid, DWORD timeout_ms) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  const bool done = ::WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return done;
}

// Ends what a failed test left running, so that it does not hold the run.
void kill_left(const TreePids& pids) {
  for (const DWORD pid : {pids.child, pids.grandchild}) {
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
      ::TerminateProcess(process, 99);
      ::CloseHandle(process);
    }
  }
}

class Win32ProcessTreeTest : public ProcessFixture {
 protected:
  void SetUp() override {
    fs::copy_file(children_directory() / "process_tree_child.exe", bin / "process_tree_child.exe");
  }

  static tessaly::platform::LaunchOptions tree_options(const fs::path& pid_file) {
    return {.program = "process_tree_child", .arguments = {"parent", pid_file.string()}};
  }

  static tessaly::platform::RunControl stopped_by(tessaly::platform::ChildStop& stop) {
    tessaly::platform::RunControl control;
    control.stop = &stop;
    return control;
  }
};

TEST_F(Win32ProcessTreeTest, StopEndsTheChildAndWhatItStarted) {
  tessaly::platform::ChildStop stop;
  const auto options = tree_options(work / "pids.txt");
  auto run = std::async(std::launch::async,
                        [&] { return tessaly::platform::run_captured(options, stopped_by(stop)); });

  const auto pids = wait_for_pids(work / "pids.txt", std::chrono::seconds(60));
  ASSERT_TRUE(pids) << "the child did not start its grandchild";
  // The grandchild holds the pipes too: the run cannot end while it lives.
  EXPECT_FALSE(ended(pids->child, 0));
  EXPECT_FALSE(ended(pids->grandchild, 0));
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);

  stop.request();
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the run did not end after the stop";
    kill_left(*pids);
  }
  const auto result = run.get();
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_TRUE(result->stopped);
  EXPECT_NE(result->exit_code, 0u);
  // What was read before the stop is kept.
  EXPECT_EQ(result->stdout_bytes, "child " + std::to_string(pids->child) + "\ngrandchild " +
                                      std::to_string(pids->grandchild) + "\n");
  EXPECT_TRUE(ended(pids->child, 10'000));
  EXPECT_TRUE(ended(pids->grandchild, 10'000));
}

TEST_F(Win32ProcessTreeTest, StopRequestedBeforeTheStartRunsNothingUntilReset) {
  tessaly::platform::ChildStop stop;
  stop.request();
  const auto stopped = tessaly::platform::run_captured(tree_options(work / "pids.txt"), stopped_by(stop));
  ASSERT_TRUE(stopped) << stopped.error().description;
  EXPECT_TRUE(stopped->stopped);
  EXPECT_EQ(stopped->stdout_bytes, "");
  EXPECT_FALSE(fs::exists(work / "pids.txt"));

  stop.reset();
  const auto whole = tessaly::platform::run_captured(
      {.program = "process_tree_child", .arguments = {"drip", "10", "0"}}, stopped_by(stop));
  ASSERT_TRUE(whole) << whole.error().description;
  EXPECT_FALSE(whole->stopped);
  EXPECT_EQ(whole->exit_code, 0u);
  EXPECT_EQ(whole->stdout_bytes, std::string(20, 'x'));
}

TEST_F(Win32ProcessTreeTest, TheTreeEndsWithTheHostThatStartedIt) {
  // A host of its own, which starts the tree with run_captured; it is then
  // killed outright, with no chance to clean up.
  const fs::path pid_file = work / "pids.txt";
  std::wstring command_line =
      L"\"" + (bin / "process_tree_child.exe").wstring() + L"\" host \"" + pid_file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &host));
  ::CloseHandle(host.hThread);

  const auto pids = wait_for_pids(pid_file, std::chrono::seconds(60));
  if (!pids) ::TerminateProcess(host.hProcess, 99);
  ASSERT_TRUE(pids) << "the host's child did not start its grandchild";
  EXPECT_FALSE(ended(pids->child, 0));
  EXPECT_FALSE(ended(pids->grandchild, 0));

  ASSERT_TRUE(::TerminateProcess(host.hProcess, 99));
  ::WaitForSingleObject(host.hProcess, 10'000);
  ::CloseHandle(host.hProcess);
  EXPECT_TRUE(ended(pids->child, 10'000));
  EXPECT_TRUE(ended(pids->grandchild, 10'000));
  kill_left(*pids);
}

TEST_F(Win32ProcessTreeTest, ProgressCountsOutputOnTheCallingThreadWhileItRuns) {
  std::vector<std::uint64_t> reports;
  bool other_thread = false;
  const std::thread::id caller = std::this_thread::get_id();
  // 1000 bytes, a second of silence, 1000 bytes more.
  const auto result = tessaly::platform::run_captured(
      {.program = "process_tree_child", .arguments = {"drip", "1000", "1000"}},
      {.stop = nullptr, .progress = [&](std::uint64_t bytes) {
         reports.push_back(bytes);
         other_thread = other_thread || std::this_thread::get_id() != caller;
       }});
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->stdout_bytes.size(), 2000u);
  EXPECT_FALSE(other_thread);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), 2000u);
  // The silence is reported too, every 250 ms: not just once per read.
  EXPECT_GE(std::count(reports.begin(), reports.end(), 1000u), 2);
}

}  // namespace
