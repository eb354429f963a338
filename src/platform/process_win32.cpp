// Windows child processes: CreateProcessW with the resolved .exe as the
// application name and a command line quoted for the C runtime (never a
// shell), output drained by a reader thread. Only Win32 code lives here.
#if !defined(_WIN32)
#error "process_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "capture_buffer.hpp"
#include "process.hpp"
#include "scoped_handle.hpp"
#include "windows_command_line.hpp"

namespace tessaly::platform {
namespace {

struct HandleTraits {
  static HANDLE invalid() noexcept { return nullptr; }
  static void release(HANDLE handle) noexcept { ::CloseHandle(handle); }
};
// Every HANDLE here is normalised to nullptr when invalid (CreateFileW's
// INVALID_HANDLE_VALUE included), so one owner type fits all.
using OwnedHandle = ScopedHandle<HANDLE, HandleTraits>;

struct AttributeListTraits {
  static LPPROC_THREAD_ATTRIBUTE_LIST invalid() noexcept { return nullptr; }
  static void release(LPPROC_THREAD_ATTRIBUTE_LIST list) noexcept {
    ::DeleteProcThreadAttributeList(list);
  }
};
using ScopedAttributeList = ScopedHandle<LPPROC_THREAD_ATTRIBUTE_LIST, AttributeListTraits>;

struct Pipe {
  OwnedHandle read_end;
  OwnedHandle write_end;
};

constexpr std::string_view kExecutableSuffix = ".exe";
// A larger pipe than the default means fewer round trips for big reports.
constexpr DWORD kPipeBufferSize = 64 * 1024;

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
  return utf8;
}

// The system's text for `code`, in the user's language, without the line
// break that FormatMessage appends.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "Unknown error";
  const std::unique_ptr<wchar_t, decltype(&::LocalFree)> owner(buffer, &::LocalFree);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  return to_utf8(text);
}

LaunchError os_error(DWORD code) {
  return {os_error_description(system_message(code), static_cast<long>(code))};
}

LaunchError last_error() { return os_error(::GetLastError()); }

// A Win32 call that fills a wide buffer and returns the length it needed.
template <typename Fill>
std::wstring wide_string_from(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
  }
}

std::filesystem::path executable_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A full buffer means the name was cut short: grow and ask again.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The directories searched for a program, in order. Relative PATH entries
// (the empty one included) would mean the current directory: they are left out.
std::vector<std::filesystem::path> search_directories() {
  std::vector<std::filesystem::path> directories;
  if (auto own = executable_directory(); !own.empty()) directories.push_back(std::move(own));
  if (auto system = wide_string_from([](wchar_t* b, DWORD n) { return ::GetSystemDirectoryW(b, n); });
      !system.empty()) {
    directories.emplace_back(std::move(system));
  }
  if (auto windows = wide_string_from([](wchar_t* b, DWORD n) { return ::GetWindowsDirectoryW(b, n); });
      !windows.empty()) {
    directories.emplace_back(std::move(windows));
  }
  const std::wstring path = wide_string_from(
      [](wchar_t* b, DWORD n) { return ::GetEnvironmentVariableW(L"PATH", b, n); });
  std::wstring_view entries = path;
  while (!entries.empty()) {
    const std::size_t separator = entries.find(L';');
    std::wstring_view entry = entries.substr(0, separator);
    entries = separator == std::wstring_view::npos ? std::wstring_view() : entries.substr(separator + 1);
    // An entry may be wrapped in quotes, as the shell itself allows.
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    std::filesystem::path directory(entry);
    if (!entry.empty() && directory.is_absolute()) directories.push_back(std::move(directory));
  }
  return directories;
}

std::expected<Pipe, LaunchError> make_output_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  // Neither end is inheritable yet; only the child's end becomes so below.
  if (!::CreatePipe(&read_end, &write_end, nullptr, kPipeBufferSize)) {
    return std::unexpected(last_error());
  }
  Pipe pipe{OwnedHandle(read_end), OwnedHandle(write_end)};
  if (!::SetHandleInformation(pipe.write_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return std::unexpected(last_error());
  }
  return pipe;
}

std::expected<OwnedHandle, LaunchError> open_null_input() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.bInheritHandle = TRUE;
  HANDLE handle = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return OwnedHandle(handle);
}

// Reads `pipe` to its end into `out`, straight into the string's storage.
// A broken pipe is the normal end: every writer has closed its copy.
void drain(HANDLE pipe, std::string& out) noexcept {
  CaptureBuffer buffer;
  try {
    while (true) {
      const std::span<char> room = buffer.room();
      DWORD read = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(room.size(), 1U << 30));
      if (!::ReadFile(pipe, room.data(), size, &read, nullptr)) break;
      buffer.commit(read);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: keep what fits. The child then sees a broken pipe
    // once our end closes, rather than a host that hangs.
  }
  out = buffer.take();
}

// The attribute list that limits what the child inherits to `handles`.
class InheritList {
 public:
  static std::expected<std::unique_ptr<InheritList>, LaunchError> create(std::array<HANDLE, 3> handles) {
    auto list = std::unique_ptr<InheritList>(new InheritList(handles));
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list->storage_.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list->storage_.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
      return std::unexpected(last_error());
    }
    list->attributes_.reset(attributes);
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     list->handles_.data(), sizeof(HANDLE) * list->handles_.size(),
                                     nullptr, nullptr)) {
      return std::unexpected(last_error());
    }
    return list;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept { return attributes_.get(); }

 private:
  explicit InheritList(std::array<HANDLE, 3> handles) : handles_(handles) {}

  // The list points into handles_ and lives in storage_: the object stays put.
  std::array<HANDLE, 3> handles_;
  std::vector<unsigned char> storage_;
  ScopedAttributeList attributes_;
};

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view program) {
  // Only a bare name is looked up: nothing that names a directory or a drive.
  if (program.empty() || program.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  std::wstring file_name = to_wide(program);
  file_name.append(to_wide(kExecutableSuffix));
  for (const std::filesystem::path& directory : search_directories()) {
    auto candidate = directory / file_name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::expected<CapturedOutput, LaunchError> run_captured(const LaunchOptions& options) {
  const auto program = find_program(options.program);
  if (!program) return std::unexpected(LaunchError{"program not found"});

  // A NUL would cut the command line short and silently drop what follows.
  for (const std::string& argument : options.arguments) {
    if (argument.find('\0') != std::string::npos) return std::unexpected(os_error(ERROR_INVALID_PARAMETER));
  }
  std::wstring command_line = to_wide(build_windows_command_line(options.program, options.arguments));

  auto input = open_null_input();
  if (!input) return std::unexpected(input.error());
  auto out = make_output_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_output_pipe();
  if (!err) return std::unexpected(err.error());

  // Only these three handles reach the child, whatever else is inheritable.
  auto inherit = InheritList::create({input->get(), out->write_end.get(), err->write_end.get()});
  if (!inherit) return std::unexpected(inherit.error());

  // Read standard error on a thread of its own while this one reads standard
  // output: a child that fills one pipe while we wait on the other would stall.
  // The thread starts before the child so that no failure after the launch
  // can leave a running child behind; until then it simply waits for data.
  CapturedOutput result;
  std::thread error_reader;
  try {
    error_reader = std::thread(drain, err->read_end.get(), std::ref(result.stderr_bytes));
  } catch (const std::system_error& error) {
    return std::unexpected(os_error(static_cast<DWORD>(error.code().value())));
  }
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      if (thread.joinable()) thread.join();
    }
  } joiner{error_reader};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->get();
  startup.StartupInfo.hStdOutput = out->write_end.get();
  startup.StartupInfo.hStdError = err->write_end.get();
  startup.lpAttributeList = (*inherit)->get();

  PROCESS_INFORMATION info{};
  // The resolved path as the application name: Windows' own search, which
  // looks in the current directory first, never runs.
  const BOOL started = ::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
  const DWORD start_error = started ? ERROR_SUCCESS : ::GetLastError();
  // Our copies of the child's ends must go, or the reads never see the end;
  // on failure this also ends the reader thread.
  input->reset();
  out->write_end.reset();
  err->write_end.reset();
  if (!started) return std::unexpected(os_error(start_error));
  const OwnedHandle process(info.hProcess);
  const OwnedHandle thread(info.hThread);

  drain(out->read_end.get(), result.stdout_bytes);
  error_reader.join();

  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(last_error());
  }
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.get(), &exit_code)) return std::unexpected(last_error());
  result.exit_code = exit_code;
  return result;
}

}  // namespace tessaly::platform
