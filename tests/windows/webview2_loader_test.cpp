// The web view runtime loader under Wine, against the stand-in runtime
// (webview2_standin): where it looks in the registry and in which order,
// what it does when nothing usable is there, that it calls the runtime's
// creation function as intended, and the whole road from a real window to
// a web message and its reply in a small host program.

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2_loader.hpp"
#include "platform/win32_support.hpp"
#include "support/test_env.hpp"

namespace tessaly::win32_test {
namespace {

namespace fs = std::filesystem;
using platform::win32::to_utf8;
using platform::win32::to_wide;
using testing_support::children_directory;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

using json = nlohmann::json;
using shell::win32::ComPtr;
using shell::win32::make_handler;
using shell::win32::WebView2Loader;

// Every access below adds KEY_WOW64_32KEY, so that tests read, write and clear the same 32-bit
// view of the registry whatever the bitness of the program.
constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Clears the runtime's location in both hives for one test and puts back
// what was there before.
class ScopedRegistration {
 public:
  // Each hive is read before it is cleared, since the old value could not be put back otherwise.
  // After this a test starts with no runtime registered.
  ScopedRegistration() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      saved_.push_back({hive, read(hive)});
      clear(hive);
    }
  }
  ~ScopedRegistration() {
    for (const auto& [hive, value] : saved_) {
      // A value that was there is written back over whatever the test set. Where there was none,
      // the test's value is deleted, so it cannot leak into the next test.
      if (value) {
        set(hive, *value);
      } else {
        clear(hive);
      }
    }
  }
  // A copy would restore the registry when it is destroyed, while the original is still meant to
  // keep it changed.
  ScopedRegistration(const ScopedRegistration&) = delete;
  ScopedRegistration& operator=(const ScopedRegistration&) = delete;

  static void set(HKEY hive, const std::wstring& value) {
    HKEY key = nullptr;
    // Creates the key when it is missing and opens it otherwise. A failed assertion returns from
    // this function only, before the unset key is used; the calling test goes on. The size passed
    // with the value counts the terminator, so an empty text is stored as 2 bytes: a value that
    // exists but names nothing.
    ASSERT_EQ(::RegCreateKeyExW(hive, kClientState, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }

 private:
  static std::optional<std::wstring> read(HKEY hive) {
    HKEY key = nullptr;
    // A missing key and a missing value both come back as nullopt, which the destructor answers by
    // clearing.
    if (::RegOpenKeyExW(hive, kClientState, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    wchar_t buffer[2048];
    // Counted in bytes, not characters: 2048 wide characters are 4096 bytes.
    DWORD bytes = sizeof(buffer);
    const LSTATUS status = ::RegGetValueW(key, nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // RegGetValueW makes sure that the text ends with a terminator, so the buffer can be read
    // without its length.
    return std::wstring(buffer);
  }
  static void clear(HKEY hive) {
    HKEY key = nullptr;
    // Opens without creating, so a hive that lacks the key stays without it. Only the value is
    // deleted, never the key.
    if (::RegOpenKeyExW(hive, kClientState, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
      ::RegDeleteValueW(key, L"EBWebView");
      ::RegCloseKey(key);
    }
  }

  std::vector<std::pair<HKEY, std::optional<std::wstring>>> saved_;
};

// <root>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll (the stand-in),
// or the same folder without the library.
fs::path install_runtime(const fs::path& root, const std::string& version, bool with_library = true) {
  const fs::path folder = root / version;
  fs::create_directories(folder / "EBWebView" / "x64");
  fs::create_directories(folder / "control" / "commands");
  if (with_library) {
    fs::copy_file(children_directory() / "webview2_standin.dll",
                  folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  }
  return folder;
}

std::vector<json> recorded_calls(const fs::path& runtime_folder) {
  std::vector<json> entries;
  std::istringstream lines(read_file(runtime_folder / "control" / "calls.jsonl"));
  // One JSON value per line, kept in the order of the file; the tests on call order depend on
  // that.
  for (std::string line; std::getline(lines, line);) entries.push_back(json::parse(line));
  return entries;
}

std::vector<json> entries_named(const std::vector<json>& entries, const std::string& kind, const std::string& name) {
  std::vector<json> found;
  for (const auto& entry : entries) {
    // `kind` is the key to look under, "call" or "event". An entry without that key yields an
    // empty text and is passed over instead of throwing.
    if (entry.value(kind, "") == name) found.push_back(entry);
  }
  return found;
}

// Runs this thread's messages until `done` or `limit` has passed.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each round empties the message queue, then waits up to 20 ms or until new input arrives. A
  // `done` that changes without a message is therefore still noticed soon.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  // Asked once more, so that a condition met in the last round counts even if the deadline has
  // passed meanwhile.
  return done();
}

class WebView2LoaderTest : public ::testing::Test {
 protected:
  // Declared before root_, so it is destroyed after it: the temporary folder goes first, then the
  // old registration returns.
  ScopedRegistration registration_;
  TempDir root_;
};

TEST_F(WebView2LoaderTest, WithoutRuntimeCreationFailsWithFileNotFoundAndCallsNoHandler) {
  EXPECT_FALSE(shell::win32::find_webview2_runtime());
  bool called = false;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, [&](HRESULT, ICoreWebView2Environment*) {
        called = true;
        return S_OK;
      });
  const auto loader = shell::win32::create_webview2_environment(root_ / "data", handler.get());
  ASSERT_FALSE(loader);
  EXPECT_EQ(loader.error(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The same code written out: 0x80070000 marks a Win32 error, and 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(loader.error(), static_cast<HRESULT>(0x80070002));
  // A handler could also be called late, through the message queue, so messages are run for a
  // second before its silence counts.
  EXPECT_FALSE(pump_until([&] { return called; }, std::chrono::seconds(1)));
}

struct LocationCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // What each hive's value names: a runtime folder ("A", "B"), a folder
  // without the library ("empty"), a folder that does not exist ("missing"),
  // an empty text (""), or no value at all (nullopt).
  std::optional<std::string> current_user, local_machine;
  std::optional<std::string> expected;  // the folder found, or none
};
// GoogleTest finds this through the namespace of LocationCase and prints the name in place of the
// raw bytes.
void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }

class RuntimeLocationTest : public WebView2LoaderTest, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(RuntimeLocationTest, FirstUsableValueWinsCurrentUserFirst) {
  const auto& c = GetParam();
  // All three folders exist in every case, whatever is registered, so the answer has to come from
  // the registry and not from what lies on disk.
  install_runtime(root_.path(), "120.0.1.2");
  install_runtime(root_.path(), "119.0.3.4");
  install_runtime(root_.path(), "118.0.0.1", /*with_library=*/false);
  const auto folder_for = [&](const std::string& name) -> std::wstring {
    if (name == "A") return (root_ / "120.0.1.2").wstring();
    if (name == "A\\") return (root_ / "120.0.1.2").wstring() + L"\\";
    if (name == "B") return (root_ / "119.0.3.4").wstring();
    if (name == "empty") return (root_ / "118.0.0.1").wstring();
    // No folder of this version is ever created.
    if (name == "missing") return (root_ / "117.0.0.0").wstring();
    // Of the names in the table only the empty text gets here, and it is registered as an empty
    // value.
    return to_wide(name);
  };
  // With nullopt nothing is written, and the hive stays as the fixture left it, without a value.
  if (c.current_user) ScopedRegistration::set(HKEY_CURRENT_USER, folder_for(*c.current_user));
  if (c.local_machine) ScopedRegistration::set(HKEY_LOCAL_MACHINE, folder_for(*c.local_machine));

  const auto runtime = shell::win32::find_webview2_runtime();
  // The search and the loader are asked separately and have to agree, on failure as well as on
  // success.
  const auto loader = WebView2Loader::load();
  if (!c.expected) {
    EXPECT_FALSE(runtime);
    ASSERT_FALSE(loader);
    EXPECT_EQ(loader.error(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return;
  }
  ASSERT_TRUE(runtime);
  const std::wstring version = *c.expected == "B" ? L"119.0.3.4" : L"120.0.1.2";
  EXPECT_EQ(runtime->folder, root_ / to_utf8(version));
  EXPECT_EQ(runtime->version, version);
  EXPECT_EQ(runtime->client_library, root_ / to_utf8(version) / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->runtime().folder, runtime->folder);
}

// The falls_back cases give the current user a value that cannot be used, in three ways, and
// expect the machine's folder B. In the last case neither hive names a folder with the library, so
// nothing is found.
INSTANTIATE_TEST_SUITE_P(
    Registry, RuntimeLocationTest,
    ::testing::Values(LocationCase{"both_current_user_wins", "A", "B", "A"},
                      LocationCase{"machine_only", std::nullopt, "B", "B"},
                      LocationCase{"user_only", "A", std::nullopt, "A"},
                      LocationCase{"user_folder_without_library_falls_back", "empty", "B", "B"},
                      LocationCase{"user_folder_missing_falls_back", "missing", "B", "B"},
                      LocationCase{"user_value_empty_falls_back", "", "B", "B"},
                      LocationCase{"trailing_separator_still_names_the_version", "A\\", std::nullopt, "A"},
                      LocationCase{"only_folders_without_library", "empty", "missing", std::nullopt}),
    [](const ::testing::TestParamInfo<LocationCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(WebView2LoaderTest, CallsTheRuntimesCreationFunctionAndTheHandlerLaterOnThisThread) {
  const fs::path runtime = install_runtime(root_.path(), "120.0.1.2");
  ScopedRegistration::set(HKEY_LOCAL_MACHINE, runtime.wstring());
  // S_OK and not S_FALSE: COM was not yet initialized on this thread, so the single CoUninitialize
  // at the end really closes it.
  ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    // The inner block releases the loader, the handler and the environment before CoUninitialize;
    // COM objects must not be released after it.
    auto loader = WebView2Loader::load();
    ASSERT_TRUE(loader);
    bool called = false;
    DWORD handler_thread = 0;
    ComPtr<ICoreWebView2Environment> environment;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [&](HRESULT result, ICoreWebView2Environment* created) {
          called = SUCCEEDED(result);
          handler_thread = ::GetCurrentThreadId();
          // By COM's rules the argument is only lent for the length of the call. The environment
          // is used after the pump, so it needs a reference of its own.
          environment = ComPtr<ICoreWebView2Environment>::share(created);
          return S_OK;
        });
    // The log further down must hold exactly one creation call, which shows that this refused one
    // never reached the runtime.
    EXPECT_EQ(loader->create_environment(fs::path(), handler.get()), E_INVALIDARG)
        << "an environment without a data folder of ours";
    ASSERT_EQ(loader->create_environment(root_ / "data", handler.get()), S_OK);
    EXPECT_FALSE(called) << "the handler ran inside the creation call";
    // The handler can only arrive through this thread's messages, and it writes to the locals
    // above, so they have to outlive the pump.
    ASSERT_TRUE(pump_until([&] { return called; }));
    EXPECT_EQ(handler_thread, ::GetCurrentThreadId());
    LPWSTR version = nullptr;
    // The callee allocates the text and the caller frees it with CoTaskMemFree.
    ASSERT_EQ(environment->get_BrowserVersionString(&version), S_OK);
    EXPECT_STREQ(version, L"120.0.1.2");
    ::CoTaskMemFree(version);
    environment.reset();
  }
  ::CoUninitialize();

  const auto calls = entries_named(recorded_calls(runtime), "call", "CreateWebViewEnvironmentWithOptionsInternal");
  ASSERT_EQ(calls.size(), 1u);
  // The whole object is compared, so an additional or missing field fails too.
  EXPECT_EQ(calls[0], (json{{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
                            {"flag", true},
                            {"runtime_type", 0},
                            {"user_data_folder", to_utf8((root_ / "data").wstring())},
                            {"options", false}}));
}

// Waits up to `seconds` for an entry of the log that `match` accepts.
template <typename Match>
bool wait_for_entry(const fs::path& runtime, Match match, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // The log may not exist until the runtime has written its first entry. It is read from the
    // start each time, so an entry written before this call also counts.
    if (fs::exists(runtime / "control" / "calls.jsonl")) {
      for (const auto& entry : recorded_calls(runtime)) {
        if (match(entry)) return true;
      }
    }
    // A plain sleep is enough here, without pumping messages: the window belongs to the host
    // process, not to this thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void send_command(const fs::path& runtime, int number, const json& command) {
  const fs::path commands = runtime / "control" / "commands";
  // The command is written under a .tmp name and renamed within the same folder, so a reader
  // looking for .json files never sees half of one.
  const fs::path staging = commands / (std::to_string(number) + ".tmp");
  write_file(staging, command.dump());
  // Adding 100 keeps the names at three digits, 100.json to 105.json here, so sorting by name
  // gives the order of sending. Bare numbers would put 10 before 2.
  fs::rename(staging, commands / (std::to_string(100 + number) + ".json"));
}

TEST_F(WebView2LoaderTest, HostProgramRunsTheWholeRoadOnARealWindow) {
  const fs::path runtime = install_runtime(root_.path(), "120.0.1.2");
  // Must come before the host starts, because the host looks up the runtime through the registry.
  ScopedRegistration::set(HKEY_CURRENT_USER, runtime.wstring());

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The path is quoted because no program name is passed separately, and a space in the folder
  // would otherwise split it. The string is not const, since CreateProcessW may write to its
  // command line.
  std::wstring command_line = L"\"" + (children_directory() / "webview_chain_host.exe").wstring() + L"\"";
  ASSERT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
  ::CloseHandle(process.hThread);
  // Gives the host a minute to end by itself and kills it with 99 otherwise, so 0 also means that
  // it was not killed. It closes the process handle and may therefore run only once.
  const auto finish = [&] {
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
    DWORD status = 99;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    return status;
  };

  // Commands wait for the first navigation. By the order checked below, the host has its message
  // handler in place before it navigates.
  const bool navigated = wait_for_entry(runtime, [](const json& e) {
    return e.value("event", "") == "NavigationStarting" && e.value("uri", "") == "http://localhost:1430/index.html";
  });
  if (!navigated) {
    // The host must be gone before the test leaves, or it would outlive the test and its folder.
    finish();
    FAIL() << "the host never navigated; calls:\n" << read_file(runtime / "control" / "calls.jsonl");
  }
  send_command(runtime, 0, {{"op", "web_resource"}, {"uri", "http://localhost:1430/index.html"}});
  send_command(runtime, 1, {{"op", "new_window"}, {"uri", "https://example.com/"}});
  send_command(runtime, 2, {{"op", "navigation"}, {"uri", "file:///C:/secret.html"}});
  // The "json" field holds JSON text, so the inner quotes make this the string hello; the next
  // message carries an object instead.
  send_command(runtime, 3, {{"op", "web_message"}, {"source", "http://localhost:1430/index.html"}, {"json", "\"hello\""}});
  send_command(runtime, 4, {{"op", "web_message"}, {"source", "http://localhost:1430/x"}, {"json", "{\"a\":1}"}});
  // Sent last: after it the host is expected to end on its own, which finish() waits for.
  send_command(runtime, 5, {{"op", "web_message"}, {"source", "http://localhost:1430/index.html"}, {"json", "\"close\""}});
  EXPECT_EQ(finish(), 0u);

  // Read only after the host has ended, so no entry can still be added.
  const auto log = recorded_calls(runtime);
  std::vector<std::string> order;
  for (const auto& entry : log) {
    const std::string name = entry.value("call", entry.value("event", ""));
    // Other calls are left out and may come anywhere, but a repeated one of these fails the
    // comparison. The script's completion has to precede Navigate, so that the script is in place
    // for the first page.
    if (name == "CreateWebViewEnvironmentWithOptionsInternal" || name == "CreateCoreWebView2Controller" ||
        name == "get_Settings" || name == "add_WebMessageReceived" || name == "AddScriptToExecuteOnDocumentCreated" ||
        name == "AddScriptToExecuteOnDocumentCreatedCompleted" || name == "Navigate" || name == "Close") {
      order.push_back(name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"CreateWebViewEnvironmentWithOptionsInternal",
                                             "CreateCoreWebView2Controller", "get_Settings", "add_WebMessageReceived",
                                             "AddScriptToExecuteOnDocumentCreated",
                                             "AddScriptToExecuteOnDocumentCreatedCompleted", "Navigate", "Close"}));

  // at(0) throws when the call was never made, which GoogleTest reports as a failure.
  EXPECT_EQ(entries_named(log, "call", "CreateCoreWebView2Controller").at(0).value("parent_is_window", false), true);
  std::map<std::string, bool> settings;
  for (const auto& entry : log) {
    const std::string name = entry.value("call", "");
    // A setter called twice keeps its last value, and any further put_Is or put_Are call fails the
    // comparison.
    if (name.starts_with("put_Is") || name.starts_with("put_Are")) settings[name] = entry.at("value");
  }
  EXPECT_EQ(settings, (std::map<std::string, bool>{{"put_AreBrowserAcceleratorKeysEnabled", false},
                                                   {"put_AreDefaultContextMenusEnabled", false},
                                                   {"put_IsScriptEnabled", true},
                                                   {"put_IsVisible", true},
                                                   {"put_IsWebMessageEnabled", true},
                                                   {"put_IsZoomControlEnabled", false}}));
  // An alpha of 0 is a transparent background. The default of -1 makes a missing field fail.
  EXPECT_EQ(entries_named(log, "call", "put_DefaultBackgroundColor").at(0).value("a", -1), 0);
  EXPECT_EQ(entries_named(log, "call", "AddScriptToExecuteOnDocumentCreated").at(0).value("script", ""),
            "window.__tessalyHost = 'win32';");

  const auto new_window = entries_named(log, "event", "NewWindowRequested");
  ASSERT_EQ(new_window.size(), 1u);
  // The defaults are the opposite of what is expected, so a missing field cannot pass. Handled
  // with no new window set means that WebView2 opens none.
  EXPECT_EQ(new_window[0].value("handled", false), true);
  EXPECT_EQ(new_window[0].value("new_window_set", true), false);

  const auto navigations = entries_named(log, "event", "NavigationStarting");
  // The start page and the file address. The address of the new window is not among them, so it
  // was not opened in this view instead.
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0].value("cancelled", true), false);
  EXPECT_EQ(navigations[1].value("uri", ""), "file:///C:/secret.html");
  EXPECT_EQ(navigations[1].value("cancelled", false), true);

  const auto resources = entries_named(log, "event", "WebResourceRequested");
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].at("response"),
            (json{{"status", 200}, {"reason", "OK"}, {"headers", "Content-Security-Policy: default-src 'self'"}}));

  std::vector<std::string> replies;
  for (const auto& entry : entries_named(log, "call", "PostWebMessageAsJson")) replies.push_back(entry.at("json"));
  // One reply for each message, in order, with the source it came from. The object {"a":1} is not
  // a string, so its JSON text is echoed, escaped, after a note.
  EXPECT_EQ(replies,
            (std::vector<std::string>{
                R"({"source":"http://localhost:1430/index.html","echo":"hello"})",
                R"({"source":"http://localhost:1430/x","echo":"not a string: {\"a\":1}"})",
                R"({"source":"http://localhost:1430/index.html","echo":"close"})"}));
}

}  // namespace
}  // namespace tessaly::win32_test
