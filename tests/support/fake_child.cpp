// A stand-in for the programs the host starts (node, zenity, powershell).
// Copied into a test folder under the name it plays, it reads its behaviour
// from files beside itself, keyed by a mode:
//   mode = the second argument when "<dir>/<arg>.exit|.stdout|.stderr|..." exists
//          (so a fake node tells "scan" from "clean"), else "default".
//   <dir>/<name>.log       one JSON array of its arguments (argv[1..]) appended per run
//   <dir>/<mode>.stdout    bytes written to standard output
//   <dir>/<mode>.stderr    bytes written to standard error
//   <dir>/<mode>.flood     N: then writes N MiB to each stream, interleaved
//   <dir>/<mode>.stdin     when present, writes how many bytes standard input held
//   <dir>/<mode>.signal    when present, kills itself (POSIX only)
//   <dir>/<mode>.exit      the exit code (default 0)
//   <dir>/<name>.pids      the process id of each run appended, one a line
//   <dir>/<mode>.sleep     MS: sleeps that long before writing anything
//   <dir>/<mode>.ticks     "N MS": then writes "tick i" lines to standard
//                          output, one every MS ms, N in all
//   <dir>/<mode>.steps     "N MS": then N steps of MS ms, each appending
//                          "step i" to <dir>/<mode>.marker once done
//   <dir>/<mode>.grandchild MS: first starts a copy of itself that keeps
//                          both outputs open for MS ms, its id in <name>.pids
//                          too
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path own_path() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer);
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
#if defined(_WIN32)
  // The narrow argv is in the ANSI code page; take the C runtime's own
  // wide parse of the command line and hand it on as UTF-8.
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  for (int i = 1; i < __argc; ++i) {
    const wchar_t* w = __wargv[i];
    const int size = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), size, nullptr, nullptr);
    out.push_back(std::move(s));
  }
  return out;
#else
  return {argv + 1, argv + argc};
#endif
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void write_all(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

long process_id() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

void append_line(const fs::path& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << '\n';
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// "N MS" from a behaviour file.
std::pair<long, long> count_and_ms(const std::string& text) {
  std::istringstream in(text);
  long count = 0;
  long ms = 0;
  in >> count >> ms;
  return {count, ms};
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  const fs::path self = own_path();
  const fs::path dir = self.parent_path();
  const std::vector<std::string> args = arguments(argc, argv);
  const fs::path pids = dir / (self.stem().string() + ".pids");
  append_line(pids, std::to_string(process_id()));
  if (args.size() == 2 && args[0] == "--grandchild") {
    sleep_ms(std::stol(args[1]));
    return 0;
  }

  {
    std::ofstream log(dir / (self.stem().string() + ".log"), std::ios::binary | std::ios::app);
    log << nlohmann::json(args).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
  }

  std::string mode = "default";
  if (args.size() >= 2) {
    for (const char* suffix : {".exit", ".stdout", ".stderr", ".flood", ".stdin", ".signal", ".sleep",
                               ".ticks", ".steps", ".grandchild"}) {
      std::error_code error;
      if (fs::exists(dir / (args[1] + suffix), error)) mode = args[1];
    }
  }
  const auto file = [&](const char* suffix) { return dir / (mode + suffix); };

  std::string text;
  if (read_file(file(".grandchild"), text)) {
    const std::string ms = std::to_string(std::stol(text));
#if defined(_WIN32)
    // Started with our standard handles, so it holds the same outputs.
    std::wstring command_line = L"\"" + self.wstring() + L"\" --grandchild " + fs::path(ms).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                       &startup, &info)) {
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
#else
    if (fork() == 0) {
      execl(self.c_str(), self.c_str(), "--grandchild", ms.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
#endif
  }
  if (read_file(file(".sleep"), text)) sleep_ms(std::stol(text));
  if (read_file(file(".ticks"), text)) {
    const auto [count, ms] = count_and_ms(text);
    for (long i = 1; i <= count; ++i) {
      sleep_ms(ms);
      write_all(stdout, "tick " + std::to_string(i) + "\n");
    }
  }
  if (read_file(file(".steps"), text)) {
    const auto [count, ms] = count_and_ms(text);
    for (long i = 1; i <= count; ++i) {
      sleep_ms(ms);
      append_line(file(".marker"), "step " + std::to_string(i));
    }
  }
  if (read_file(file(".stdin"), text)) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    write_all(stdout, "stdin bytes: " + std::to_string(input.size()) + "\n");
  }
  if (read_file(file(".stdout"), text)) write_all(stdout, text);
  if (read_file(file(".stderr"), text)) write_all(stderr, text);
  if (read_file(file(".flood"), text)) {
    // Both streams at once, in small turns, so a host that reads one pipe to
    // its end before the other stalls here with a full pipe.
    const std::size_t mebibytes = std::stoul(text);
    std::string chunk(64 * 1024, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + i % 26);
    for (std::size_t i = 0; i < mebibytes * 16; ++i) {
      std::fwrite(chunk.data(), 1, chunk.size(), stdout);
      std::fwrite(chunk.data(), 1, chunk.size(), stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
  }
#if !defined(_WIN32)
  if (fs::exists(file(".signal"))) {
    std::raise(SIGKILL);
  }
#endif
  int code = 0;
  if (read_file(file(".exit"), text)) code = std::stoi(text);
  return code;
}
