// Windows side of the child-program fixtures.
#include "support/test_env.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>

namespace tessaly::testing_support {
namespace {

// Owns one kernel handle and closes it on scope exit. CreateFileW reports failure as
// INVALID_HANDLE_VALUE; the constructor turns that into null, so callers need one check and the
// destructor skips it. Copies are deleted because two owners would close the same handle twice.
struct Handle {
  HANDLE value = nullptr;
  explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (value != nullptr) ::CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

Handle open_inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  // Without this the child could not use the handle, even though CreateProcessW is told to
  // inherit.
  attributes.bInheritHandle = TRUE;
  return Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::wstring to_wide(std::string_view utf8) {
  // The conversion call fails on a length of 0, so empty text is answered here. The first call
  // below has no buffer and returns the size needed; the second fills it. The length is passed
  // explicitly, so the view needs no terminator and none is counted.
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
  return utf8;
}

}  // namespace

std::string executable_file(std::string_view name) { return std::string(name) + ".exe"; }

fs::path children_directory() {
  std::wstring buffer(32768, L'\0');
  // Returns the number of characters written without the terminator, so the resize cuts the buffer
  // to the path itself.
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer).parent_path() / "children";
}

fs::path install_fake(const fs::path& dir, std::string_view name) {
  fs::create_directories(dir);
  const fs::path target = dir / executable_file(name);
  fs::copy_file(children_directory() / executable_file("fake_child"), target,
                fs::copy_options::overwrite_existing);
  return target;
}

fs::path install_broken(const fs::path& dir, std::string_view name) {
  const fs::path target = dir / executable_file(name);
  write_file(target, "this is not an executable image");
  return target;
}

std::string path_list(const std::vector<std::string>& directories) {
  std::string value;
  for (const std::string& directory : directories) {
    // By address, so that equal entries are still separated.
    if (&directory != &directories.front()) value += ';';
    value += directory;
  }
  return value;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  const std::wstring wide_name = to_wide(name_);
  // Without a buffer the call returns the size needed with the terminator, or 0 when the variable
  // does not exist. For the value "abc" it gives 4; the second call returns 3, and the resize
  // drops the terminator. A variable set to empty gives 1 and is remembered as empty, not as
  // unset.
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring old(size, L'\0');
    old.resize(::GetEnvironmentVariableW(wide_name.c_str(), old.data(), size));
    old_ = to_utf8(old);
  }
  ::SetEnvironmentVariableW(wide_name.c_str(), to_wide(value).c_str());
}

// A null value removes the variable, which is how one that did not exist before is restored. The
// wide strings are temporaries that live until the call has returned.
ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(to_wide(name_).c_str(), old_ ? to_wide(*old_).c_str() : nullptr);
}

ProgramRun run_with_input(const fs::path& program, std::string_view input) {
  ProgramRun run;
  const TempDir io;
  write_file(io / "in", input);
  {
    // The inner block closes this process's handles before the output is read and before io
    // removes its folder: they were opened without delete sharing, so Windows would refuse to
    // delete the files while they are open.
    const Handle in = open_inheritable(io / "in", GENERIC_READ, OPEN_EXISTING);
    const Handle out = open_inheritable(io / "out", GENERIC_WRITE, CREATE_ALWAYS);
    const Handle err = open_inheritable(io / "err", GENERIC_WRITE, CREATE_ALWAYS);
    if (in.value == nullptr || out.value == nullptr || err.value == nullptr) {
      ADD_FAILURE() << "cannot open the files for standard input and output";
      return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.value;
    startup.hStdOutput = out.value;
    startup.hStdError = err.value;
    // The quotes keep a path with spaces as one argument. CreateProcessW may write into its
    // command line, so it gets a mutable string.
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start " << program.string() << ": error " << ::GetLastError();
      return run;
    }
    // The caller owns both returned handles; left open, they would raise what open_handle_count
    // reports.
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    if (::WaitForSingleObject(process.value, 60'000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.value, 1);
      ::WaitForSingleObject(process.value, INFINITE);
      ADD_FAILURE() << program.string() << " did not end within a minute";
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(process.value, &code)) run.status = static_cast<int>(code);
  }
  run.output = read_file(io / "out");
  std::cerr << read_file(io / "err");
  return run;
}

std::size_t open_handle_count() {
  DWORD count = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return count;
  // Where the system does not keep the count, ask about every handle value
  // in the range a small process uses.
  for (std::uintptr_t value = 4; value < 4 * 65536; value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

}  // namespace tessaly::testing_support
