// Windows child processes: CreateProcessW with the resolved .exe as the
// application name and a command line quoted for the C runtime (never a
// shell), each child in a job object of its own that is killed when its last
// handle closes; both outputs drained by reader threads. Only Win32 code
// lives here.
#if !defined(_WIN32)
#error "process_win32.cpp is for Windows only"
#endif

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/capture_buffer.hpp"
#include "platform/process.hpp"
#include "platform/process_os.hpp"
#include "platform/handles_win32.hpp"
#include "platform/win32_support.hpp"
#include "platform/windows_command_line.hpp"

namespace tessaly::platform::os {
namespace {

using win32::OwnedHandle;

using win32::ScopedAttributeList;

struct Pipe {
  OwnedHandle read_end;
  OwnedHandle write_end;
};

constexpr std::string_view kExecutableSuffix = ".exe";
// A larger pipe than the default means fewer round trips for big reports.
constexpr DWORD kPipeBufferSize = 64 * 1024;

LaunchError os_error(DWORD code) { return {win32::error_description(code)}; }

LaunchError last_error() { return os_error(::GetLastError()); }

std::filesystem::path executable_directory() {
  const std::wstring self = win32::wide_string_from(
      [](wchar_t* buffer, DWORD size) { return ::GetModuleFileNameW(nullptr, buffer, size); });
  if (self.empty()) return {};
  return std::filesystem::path(self).parent_path();
}

// The absolute entries of PATH, in order. Relative entries (the empty one
// included) would mean the current directory: they are left out.
void append_path_entries(std::vector<std::filesystem::path>& directories) {
  const std::wstring path = win32::wide_string_from(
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

// Counts what a reader has read and tells the waiting thread.
struct ReadSignal {
  std::atomic<std::uint64_t>* total = nullptr;
  HANDLE event = nullptr;
};

// Reads `pipe` to its end into `buffer`, straight into the result's storage,
// and closes it. A broken pipe is the normal end: every writer has closed
// its copy.
void drain(OwnedHandle pipe, CaptureBuffer& buffer, ReadSignal signal) noexcept {
  try {
    while (true) {
      const std::span<char> room = buffer.room();
      DWORD read = 0;
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(room.size(), 1U << 30));
      if (!::ReadFile(pipe.get(), room.data(), size, &read, nullptr)) break;
      buffer.commit(read);
      if (signal.total != nullptr) {
        signal.total->fetch_add(read, std::memory_order_relaxed);
        ::SetEvent(signal.event);
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: keep what fits. The child sees a broken pipe once our
    // end closes below, rather than a host that hangs.
  }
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

// The child's ends: the null device and the write ends of both pipes. Ours
// must go once the child has its copies, or the reads never see the end.
struct ChildEnds {
  OwnedHandle input;
  Pipe out;
  Pipe err;
};

std::expected<ChildEnds, LaunchError> make_child_ends() {
  auto input = open_null_input();
  if (!input) return std::unexpected(input.error());
  auto out = make_output_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_output_pipe();
  if (!err) return std::unexpected(err.error());
  return ChildEnds{std::move(*input), std::move(*out), std::move(*err)};
}

// Creates `program`'s process with only `ends` inherited, its first thread
// suspended. Returns the process information, or the system's error code.
std::expected<PROCESS_INFORMATION, DWORD> create_process(const std::filesystem::path& program,
                                                         std::wstring& command_line,
                                                         const ChildEnds& ends,
                                                         const InheritList& inherit) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = ends.input.get();
  startup.StartupInfo.hStdOutput = ends.out.write_end.get();
  startup.StartupInfo.hStdError = ends.err.write_end.get();
  startup.lpAttributeList = inherit.get();

  PROCESS_INFORMATION info{};
  // The resolved path as the application name: Windows' own search, which
  // looks in the current directory first, never runs.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    return std::unexpected(::GetLastError());
  }
  return info;
}

// A job whose processes all end when its last handle closes: ours, held
// by the Child, so that neither a run that ends early nor a host that dies
// leaves anything behind. Breaking away is not allowed, so whatever the
// child starts is in it too.
std::expected<OwnedHandle, LaunchError> make_job() {
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return std::unexpected(last_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    return std::unexpected(last_error());
  }
  return job;
}

std::expected<OwnedHandle, LaunchError> make_event(bool manual_reset) {
  OwnedHandle event(::CreateEventW(nullptr, manual_reset ? TRUE : FALSE, FALSE, nullptr));
  if (!event) return std::unexpected(last_error());
  return event;
}

// The exit code every process of a stopped child's job gets.
constexpr UINT kStoppedExitCode = 1;

constexpr DWORD kProgressIntervalMs = 250;

}  // namespace

struct Child {
  OwnedHandle job;
  OwnedHandle process;
  // Until run_to_end lets it run: the child's first thread, suspended.
  OwnedHandle main_thread;
  // Each output is read on a thread of its own, straight into its buffer:
  // a child that fills one pipe while we wait on the other would stall, and
  // the calling thread stays free to watch for a stop and report progress.
  // The caller's, which outlive the child (process_os.hpp).
  CaptureBuffer* output_bytes = nullptr;
  CaptureBuffer* error_bytes = nullptr;
  std::atomic<std::uint64_t> output_total{0};
  // Set after each read of standard output (auto-reset).
  OwnedHandle output_read;
  // Set once both readers have seen their ends (manual-reset).
  OwnedHandle outputs_closed;
  std::atomic<int> open_outputs{2};
  std::thread output_reader;
  std::thread error_reader;

  ~Child() {
    // Closing the job ends whatever of the tree still runs, and with it
    // every writer the readers wait on.
    job.reset();
    if (output_reader.joinable()) output_reader.join();
    if (error_reader.joinable()) error_reader.join();
  }

  // Reads `pipe` into `buffer` on a thread; the last reader to finish sets
  // outputs_closed.
  std::thread start_reader(OwnedHandle pipe, CaptureBuffer& buffer, ReadSignal signal) {
    return std::thread([this, pipe = std::move(pipe), &buffer, signal]() mutable {
      drain(std::move(pipe), buffer, signal);
      if (open_outputs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::SetEvent(outputs_closed.get());
    });
  }
};

void ChildDeleter::operator()(Child* child) const noexcept { delete child; }

std::string_view name_separators() { return "/\\:"; }

std::filesystem::path program_file_name(std::string_view program) {
  std::wstring file_name = win32::to_wide(program);
  file_name.append(win32::to_wide(kExecutableSuffix));
  return file_name;
}

std::vector<std::filesystem::path> search_directories() {
  std::vector<std::filesystem::path> directories;
  if (auto own = executable_directory(); !own.empty()) directories.push_back(std::move(own));
  if (auto system = win32::wide_string_from([](wchar_t* b, DWORD n) { return ::GetSystemDirectoryW(b, n); });
      !system.empty()) {
    directories.emplace_back(std::move(system));
  }
  if (auto windows = win32::wide_string_from([](wchar_t* b, DWORD n) { return ::GetWindowsDirectoryW(b, n); });
      !windows.empty()) {
    directories.emplace_back(std::move(windows));
  }
  append_path_entries(directories);
  return directories;
}

bool is_program_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

LaunchError invalid_argument_error() { return os_error(ERROR_INVALID_PARAMETER); }

std::expected<ChildPtr, LaunchError> start_child(const std::filesystem::path& program,
                                                 const LaunchOptions& options, CaptureBuffer& out,
                                                 CaptureBuffer& err) {
  std::wstring command_line = win32::to_wide(build_windows_command_line(options.program, options.arguments));
  auto ends = make_child_ends();
  if (!ends) return std::unexpected(ends.error());
  // Only these three handles reach the child, whatever else is inheritable.
  auto inherit = InheritList::create({ends->input.get(), ends->out.write_end.get(), ends->err.write_end.get()});
  if (!inherit) return std::unexpected(inherit.error());

  ChildPtr child(new Child);
  child->output_bytes = &out;
  child->error_bytes = &err;
  auto job = make_job();
  if (!job) return std::unexpected(job.error());
  child->job = std::move(*job);
  auto output_read = make_event(false);
  if (!output_read) return std::unexpected(output_read.error());
  child->output_read = std::move(*output_read);
  auto outputs_closed = make_event(true);
  if (!outputs_closed) return std::unexpected(outputs_closed.error());
  child->outputs_closed = std::move(*outputs_closed);

  // The readers start before the child, so that no failure after the
  // launch can leave a child without readers; until then they wait for data.
  try {
    child->output_reader = child->start_reader(std::move(ends->out.read_end), *child->output_bytes,
                                               ReadSignal{&child->output_total, child->output_read.get()});
    child->error_reader = child->start_reader(std::move(ends->err.read_end), *child->error_bytes, ReadSignal{});
  } catch (const std::system_error& error) {
    // A reader that did start ends once no write end is left.
    ends->out.write_end.reset();
    ends->err.write_end.reset();
    return std::unexpected(os_error(static_cast<DWORD>(error.code().value())));
  }

  const auto started = create_process(program, command_line, *ends, **inherit);
  // Dropping our copies of the child's ends also ends the readers when the
  // start failed.
  ends->input.reset();
  ends->out.write_end.reset();
  ends->err.write_end.reset();
  if (!started) return std::unexpected(os_error(started.error()));
  child->process.reset(started->hProcess);
  child->main_thread.reset(started->hThread);

  // In the job before it runs a single instruction, so nothing it starts
  // can escape it. It runs once run_to_end has seen whether a stop stands.
  if (!::AssignProcessToJobObject(child->job.get(), child->process.get())) {
    const LaunchError error = last_error();
    ::TerminateProcess(child->process.get(), kStoppedExitCode);
    return std::unexpected(error);
  }
  return child;
}

std::expected<RunEnd, LaunchError> run_to_end(Child& child, const RunControl& control,
                                              CaptureBuffer&, CaptureBuffer&) {
  RunEnd end;
  const HANDLE stop = control.stop != nullptr ? reinterpret_cast<HANDLE>(control.stop->wait_handle()) : nullptr;
  const bool reports = static_cast<bool>(control.progress);
  // A stop requested already: the child never runs.
  if (control.stop != nullptr && control.stop->requested()) {
    ::TerminateJobObject(child.job.get(), kStoppedExitCode);
    end.stopped = true;
  } else if (::ResumeThread(child.main_thread.get()) == static_cast<DWORD>(-1)) {
    return std::unexpected(last_error());
  }
  child.main_thread.reset();
  std::uint64_t reported = 0;
  bool outputs_open = true;
  // What is waited for: a stop (until it has been acted on), then the end
  // of both outputs, then the exit; reads wake us while progress is wanted.
  while (true) {
    std::array<HANDLE, 3> handles{};
    DWORD count = 0;
    const bool watch_stop = stop != nullptr && !end.stopped;
    if (watch_stop) handles[count++] = stop;
    const DWORD end_slot = count;
    handles[count++] = outputs_open ? child.outputs_closed.get() : child.process.get();
    const bool watch_reads = reports && outputs_open;
    if (watch_reads) handles[count++] = child.output_read.get();

    const DWORD woke =
        ::WaitForMultipleObjects(count, handles.data(), FALSE, watch_reads ? kProgressIntervalMs : INFINITE);
    if (woke == WAIT_FAILED) return std::unexpected(last_error());
    if (watch_stop && woke == WAIT_OBJECT_0) {
      // The whole tree goes; the pipes close with the last process that
      // holds them, and the readers keep what came before.
      ::TerminateJobObject(child.job.get(), kStoppedExitCode);
      end.stopped = true;
      continue;
    }
    if (woke == WAIT_OBJECT_0 + end_slot) {
      if (!outputs_open) break;
      outputs_open = false;
    }
    if (reports) {
      const std::uint64_t total = child.output_total.load(std::memory_order_relaxed);
      // While the outputs are open: every wake (a read, or the interval
      // passed); at their end only what has not been told yet.
      if (outputs_open || total != reported) {
        reported = total;
        control.progress(total);
      }
    }
  }

  child.output_reader.join();
  child.error_reader.join();
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(child.process.get(), &exit_code)) return std::unexpected(last_error());
  end.exit_code = exit_code;
  return end;
}

}  // namespace tessaly::platform::os

namespace tessaly::platform {

// A pipe's size is chosen by the process that makes it (CreatePipe).
void enlarge_standard_output_pipe() noexcept {}

}  // namespace tessaly::platform
