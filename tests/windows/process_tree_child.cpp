// A child program for the process-tree tests on Windows. By its first
// argument:
//   parent FILE   starts itself as "sleep", a grandchild that shares its
//                 standard handles (and so holds the same pipes), writes
//                 "child PID\ngrandchild PID\n" to standard output and to
//                 FILE, then sleeps for a minute.
//   sleep         sleeps for a minute.
//   drip N MS     writes N bytes to standard output, waits MS milliseconds,
//                 writes N bytes more and ends.
//   host FILE     runs "process_tree_child parent FILE" (the program beside
//                 itself) with run_captured and waits for it: a host whose
//                 end must take the tree with it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace {

constexpr DWORD kLongSleepMs = 60'000;

std::wstring own_path() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

// The grandchild, with this process's standard handles.
DWORD start_sleeper() {
  std::wstring command_line = L"\"" + own_path() + L"\" sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
    return 0;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return info.dwProcessId;
}

// Written under another name and renamed into place: a reader sees all of it
// or nothing.
void write_whole(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path staging = file.string() + ".tmp";
  { std::ofstream(staging, std::ios::binary) << text; }
  std::filesystem::rename(staging, file);
}

int parent(const std::filesystem::path& file) {
  const DWORD grandchild = start_sleeper();
  if (grandchild == 0) return 2;
  const std::string pids =
      "child " + std::to_string(::GetCurrentProcessId()) + "\ngrandchild " + std::to_string(grandchild) + "\n";
  std::fwrite(pids.data(), 1, pids.size(), stdout);
  std::fflush(stdout);
  write_whole(file, pids);
  ::Sleep(kLongSleepMs);
  return 0;
}

int drip(std::size_t bytes, DWORD pause_ms) {
  const std::string chunk(bytes, 'x');
  std::fwrite(chunk.data(), 1, chunk.size(), stdout);
  std::fflush(stdout);
  ::Sleep(pause_ms);
  std::fwrite(chunk.data(), 1, chunk.size(), stdout);
  std::fflush(stdout);
  return 0;
}

int host(const std::string& file) {
  const auto result = tessaly::platform::run_captured({.program = "process_tree_child", .arguments = {"parent", file}});
  return result ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "parent") return parent(args[1]);
  if (args.size() == 1 && args[0] == "sleep") {
    ::Sleep(kLongSleepMs);
    return 0;
  }
  if (args.size() == 3 && args[0] == "drip") return drip(std::stoul(args[1]), std::stoul(args[2]));
  if (args.size() == 2 && args[0] == "host") return host(args[1]);
  return 64;
}
