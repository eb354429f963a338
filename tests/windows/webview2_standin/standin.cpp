// A stand-in for the WebView2 runtime's client library, for tests under Wine.
// Installed as <version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll and
// registered where the real runtime is found, it exports the environment
// creation function and implements the interfaces the window shell uses;
// every other method answers E_NOTIMPL. It shows no page.
//
// Control channel, in <version folder>\control\:
// - calls.jsonl: one JSON object per line, appended for every call it gets
//   ({"call": name, ...}) and every event it raises ({"event": name, ...}).
// - commands\*.json: one command per file, run in file-name order from a
//   timer on the UI thread and then deleted. Write each under another name
//   and rename it into place. Commands:
//     {"op": "web_message", "source": URI, "json": TEXT, "files": [PATH or null, ...]}
//       (files, if any, are the message's additional objects: a File object
//       per path, and an object that is no file for each null)
//     {"op": "new_window", "uri": URI, "user": B}   (B: whether the user asked; false if left out)
//     {"op": "navigation", "uri": URI, "user": B, "redirected": B}
//       (a navigation the page starts; both false if left out)
//     {"op": "context_menu", "items": [ITEM, ...]}  (a right click on the page;
//       ITEM: {"name": N, "kind": "command" | "separator" | "submenu", "children": [ITEM, ...]};
//       logged with the names the host left and whether it handled the menu)
//     {"op": "web_resource", "uri": URI, "method": M, "headers": {NAME: VALUE, ...},
//      "source": "document" | "shared_worker" | "service_worker"}
//       (answered once the host's handler returns, or, when it took the
//       request's deferral, once it completes it)
//     {"op": "process_failed", "kind": K}   (COREWEBVIEW2_PROCESS_FAILED_KIND)
//     {"op": "paint_host"}   (what the host window paints: see paint_host)
//     {"op": "refocus_host"} (the keyboard focus taken from the host window
//                             and given back: SetFocus(null), SetFocus(host))
//   A response the host creates is logged with its body ("content").
// - fail.json, when present: what the next creations fail with, read at each
//   one: {"environment": HRESULT, "controller": HRESULT} (numbers, either
//   optional).
//
// Like the real runtime, it keeps its user data in the folder the host
// names, or else in "<executable>.WebView2" beside the executable, which it
// creates; when it cannot, creating the environment fails with the error.
//
// Like the real runtime, it calls the host's handlers later, from the message
// loop of the thread that created the environment, never from inside a call
// the host makes.

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/win32/com_ptr.hpp"
#include "not_implemented.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tessaly::shell::win32::ComObject;
using tessaly::shell::win32::ComPtr;

// Turns UTF-16 from the host or from Windows into the UTF-8 that the JSON log needs. Null gives an
// empty string, so optional arguments can be passed straight in.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  // The length -1 makes the count include the terminator: L"é" gives 3, of which the string keeps
  // 2. An empty text gives 1 and a failed conversion 0, and both end as an empty result.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  // This call also writes the terminator, which lands on the null that std::string already keeps
  // just past its last character.
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

// The inverse of utf8, used for command values on their way to the host. It passes an explicit
// length, so no terminator is counted, and empty text gives size 0 and an empty result.
std::wstring wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

// Strings handed to the host are CoTaskMemAlloc'ed; the host frees them.
HRESULT give_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // Room for the terminator is included: L"ab" takes 3 characters, 6 bytes, and the copy below
  // moves the same 3 characters.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy_n(text.c_str(), text.size() + 1, *out);
  return S_OK;
}

// The bytes of a response body, as text (what the tests serve is UTF-8).
std::string read_all(IStream* stream) {
  std::string bytes;
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0) bytes.append(buffer, read);
  return bytes;
}

// Finds the folder of this library, not of the executable, by asking which module holds this
// function's own address. The reference count is left unchanged, so there is no handle to free
// afterwards.
fs::path module_folder() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&module_folder), &self);
  std::wstring buffer(32768, L'\0');
  // The buffer starts at the longest length Windows allows for a path and is cut to the length
  // returned, which leaves out the terminator.
  buffer.resize(::GetModuleFileNameW(self, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path();
}

// <version folder>\EBWebView\x64\this.dll -> <version folder>\control
fs::path control_folder() { return module_folder().parent_path().parent_path() / "control"; }

void record(const json& entry) {
  // The log is opened and closed for each entry, so a line is on disk before the caller goes on,
  // and a test can read it while the host runs. Opening does not create the control folder;
  // without that folder the entry is dropped.
  std::ofstream log(control_folder() / "calls.jsonl", std::ios::app | std::ios::binary);
  // dump() without an indent escapes line breaks inside strings, which keeps one entry on one
  // line. Keys come out in alphabetical order, not in the order the callers write them.
  log << entry.dump() << '\n';
}

// What fail.json says the creation `what` fails with; S_OK when nothing.
HRESULT planned_failure(const char* what) {
  std::ifstream in(control_folder() / "fail.json", std::ios::binary);
  if (!in) return S_OK;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an object
  // and so counts as no planned failure.
  const json plan = json::parse(in, nullptr, false);
  if (!plan.is_object() || !plan.contains(what) || !plan[what].is_number()) return S_OK;
  // Read as 64 bits and then narrowed, so both spellings of an HRESULT work: 2147942405
  // (0x80070005) and -2147024891 give the same failure. The callers test with FAILED, so a success
  // code in the file changes nothing.
  return static_cast<HRESULT>(plan[what].get<std::int64_t>());
}

// The user data folder, made as the runtime makes it; the error when it cannot be.
HRESULT make_user_data_folder(PCWSTR named) {
  std::wstring folder;
  // A null and an empty name both mean the default folder.
  if (named != nullptr && *named != L'\0') {
    folder = named;
  } else {
    std::wstring program(32768, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    // The suffix goes after the full file name, extension included: C:\app\host.exe gives
    // C:\app\host.exe.WebView2.
    folder = program + L".WebView2";
  }
  // This creates missing parent folders too, and returns a Win32 error code directly instead of
  // setting the last error. A folder left by an earlier run counts as success.
  const int made = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  const bool ok = made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS || made == ERROR_FILE_EXISTS;
  record({{"event", "UserDataFolder"}, {"folder", utf8(folder.c_str())}, {"created", ok}, {"error", made}});
  // The Win32 code becomes the HRESULT that the environment handler gets: 5, access denied, turns
  // into 0x80070005.
  return ok ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(made));
}

// Runs posted work from the message loop of the thread that created it.
class UiThread {
 public:
  // Must run on the thread that is to receive the callbacks, and that thread must pump messages:
  // both the message window and its timer belong to the thread that creates them.
  UiThread() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &UiThread::procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TessalyWebViewStandIn";
    ::RegisterClassW(&window_class);
    // A message-only window is not shown and gets no broadcasts, but it receives posted messages
    // and timers like any other. Messages sent during its creation arrive before the user data is
    // set, and procedure passes them to the default handling.
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetTimer(window_, kCommandTimer, 20, nullptr);
  }
  // Windows lets only the thread that created a window destroy it, so the destructor has to run on
  // that same thread. Destroying the window ends its timer; the class can be unregistered only
  // after its window is gone.
  ~UiThread() {
    ::DestroyWindow(window_);
    ::UnregisterClassW(L"TessalyWebViewStandIn", ::GetModuleHandleW(nullptr));
  }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Queues the work and posts one message for it, so each message runs at most one item and items
  // start in the order they were posted. The work runs after the current call has returned to the
  // message loop, or in a nested loop if the host runs one.
  void post(std::function<void()> work) {
    queue_.push_back(std::move(work));
    ::PostMessageW(window_, kRunMessage, 0, 0);
  }
  // Called about every 20 milliseconds while the thread pumps messages. Windows hands out timer
  // messages only when no posted ones wait, so queued callbacks go ahead of commands.
  std::function<void()> on_timer;

 private:
  static constexpr UINT kRunMessage = WM_APP + 1;
  static constexpr UINT_PTR kCommandTimer = 1;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<UiThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kRunMessage && !self->queue_.empty()) {
      // The item is moved out and removed before it runs, because a host handler may pump messages
      // itself. The nested call then takes the next item instead of this one again.
      auto work = std::move(self->queue_.front());
      self->queue_.pop_front();
      work();
      return 0;
    }
    if (self != nullptr && message == WM_TIMER && wparam == kCommandTimer && self->on_timer) {
      self->on_timer();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  std::deque<std::function<void()>> queue_;
};

// Made by the first environment creation and deleted in DllMain. It is a plain pointer so that the
// moment of its destruction is chosen there and not left to static destructors.
UiThread* ui = nullptr;

// The handlers added for one event, called in the order they were added.
template <typename Handler>
class Event {
 public:
  HRESULT add(const char* name, Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // Tokens count up from 1 and are not reused after a removal. The map is sorted by token, which
    // is what keeps the handlers in the order they were added.
    token->value = next_++;
    handlers_.emplace(token->value, ComPtr<Handler>::share(handler));
    record({{"call", std::string("add_") + name}, {"token", token->value}});
    return S_OK;
  }
  HRESULT remove(const char* name, EventRegistrationToken token) {
    // An unknown or already removed token still answers S_OK; the log's "found" shows whether
    // there was a handler to remove.
    const bool found = handlers_.erase(token.value) > 0;
    record({{"call", std::string("remove_") + name}, {"token", token.value}, {"found", found}});
    return S_OK;
  }
  template <typename... Args>
  std::size_t raise(Args... args) {
    // A handler may remove itself or others while it runs.
    std::vector<ComPtr<Handler>> current;
    // The copies hold their own references, so a handler removed by an earlier one stays alive and
    // is still called in this round. One added during the round waits for the next event.
    for (const auto& [token, handler] : handlers_) current.push_back(handler);
    // The handlers' results are ignored: a failing handler does not stop those after it. All of
    // them get the same argument object, so a later handler sees what an earlier one set.
    for (const auto& handler : current) handler->Invoke(args...);
    return current.size();
  }

 private:
  std::map<INT64, ComPtr<Handler>> handlers_;
  INT64 next_ = 1;
};

// Holds the values the host sets and reports them back. They are for the log and the getters; the
// events raised in WebView do not consult them, so a disabled setting does not hold back its
// event.
class Settings final : public ComObject<ICoreWebView2Settings3NotImplemented> {
 public:
  Settings() : ComObject(IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3) {}

// Each use makes a getter, a setter and the field behind them, named after the property. The
// setter is logged with its value as true or false, while the getter leaves no trace in the log.
#define TESSALY_STANDIN_SETTING(Name, initial)                              \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {              \
    if (value == nullptr) return E_POINTER;                                 \
    *value = Name##_;                                                       \
    return S_OK;                                                            \
  }                                                                         \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {               \
    Name##_ = value;                                                        \
    record({{"call", "put_" #Name}, {"value", value != FALSE}});            \
    return S_OK;                                                            \
  }                                                                         \
  BOOL Name##_ = initial;
  TESSALY_STANDIN_SETTING(IsScriptEnabled, TRUE)
  TESSALY_STANDIN_SETTING(IsWebMessageEnabled, TRUE)
  TESSALY_STANDIN_SETTING(AreDefaultContextMenusEnabled, TRUE)
  TESSALY_STANDIN_SETTING(IsZoomControlEnabled, TRUE)
  TESSALY_STANDIN_SETTING(AreDevToolsEnabled, TRUE)
  TESSALY_STANDIN_SETTING(IsStatusBarEnabled, TRUE)
  TESSALY_STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
#undef TESSALY_STANDIN_SETTING
};

class File final : public ComObject<ICoreWebView2File> {
 public:
  explicit File(std::wstring path) : ComObject(IID_ICoreWebView2File), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override { return give_string(path_, path); }

 private:
  std::wstring path_;
};

// What a page can post beside a message that is not a file (a port, say).
class OtherObject final : public ComObject<IUnknown> {};

// A read-only view of a message's additional objects. It holds its own references, so the host may
// keep the collection after the message arguments are gone.
class ObjectCollection final : public ComObject<ICoreWebView2ObjectCollectionView> {
 public:
  explicit ObjectCollection(std::vector<ComPtr<IUnknown>> objects)
      : ComObject(IID_ICoreWebView2ObjectCollectionView), objects_(std::move(objects)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<UINT32>(objects_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The output was cleared first, so an index past the end leaves null beside the error. With
    // two objects, 0 and 1 are valid and 2 is refused.
    if (index >= objects_.size()) return E_INVALIDARG;
    *object = objects_[index].get();
    (*object)->AddRef();
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> objects_;
};

// What the host's message handler receives. The message is kept as JSON text, and the plain string
// form is worked out from it on request.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs2NotImplemented> {
 public:
  WebMessageArgs(std::wstring source, std::wstring json_text, std::vector<ComPtr<IUnknown>> objects)
      : ComObject(IID_ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs2),
        source_(std::move(source)),
        json_(std::move(json_text)),
        objects_(std::move(objects)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) override {
    // Logged before the null check, so even a refused call shows up. The host gets a new
    // collection on each call, an empty one and not null when the message had no objects.
    record({{"call", "get_AdditionalObjects"}, {"count", objects_.size()}});
    if (objects == nullptr) return E_POINTER;
    *objects = new ObjectCollection(objects_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give_string(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* text) override { return give_string(json_, text); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const json value = json::parse(utf8(json_.c_str()), nullptr, false);
    // Only a JSON string has a string form: the text "hi" with its quotes gives hi, while 5, an
    // object or malformed text gives E_INVALIDARG and a null output.
    if (!value.is_string()) return E_INVALIDARG;
    return give_string(wide(value.get<std::string>()), text);
  }

 private:
  std::wstring source_, json_;
  std::vector<ComPtr<IUnknown>> objects_;
};

// Carries a request for a new window to the host and its answer back. The fields are public
// because request_new_window reads them for the log once the handlers have run.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgsNotImplemented> {
 public:
  NewWindowArgs(std::wstring uri, bool user)
      : ComObject(IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // Kept apart from the pointer, so the log can tell that the host made this call whatever
    // pointer it passed.
    new_window_set_ = true;
    new_window_ = ComPtr<ICoreWebView2>::share(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    if (window == nullptr) return E_POINTER;
    *window = new_window_.get();
    if (*window != nullptr) (*window)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (handled == nullptr) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = user_ ? TRUE : FALSE;
    return S_OK;
  }
  std::wstring uri_;
  bool user_;
  BOOL handled_ = FALSE;
  bool new_window_set_ = false;
  ComPtr<ICoreWebView2> new_window_;
};

// Describes one navigation about to start. The host's choice to cancel is stored here, and
// start_navigation reads it after the last handler has returned.
class NavigationArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgsNotImplemented> {
 public:
  NavigationArgs(std::wstring uri, UINT64 id, bool user = false, bool redirected = false)
      : ComObject(IID_ICoreWebView2NavigationStartingEventArgs), uri_(std::move(uri)), id_(id), user_(user),
        redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = redirected_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (cancel == nullptr) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  std::wstring uri_;
  UINT64 id_;
  bool user_, redirected_;
  BOOL cancel_ = FALSE;
};

// A context menu as the runtime hands it to the host: items by name and
// kind, submenus with their children.
class MenuItems;

class MenuItem final : public ComObject<ICoreWebView2ContextMenuItemNotImplemented> {
 public:
  MenuItem(const json& item);
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return give_string(name_, name); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  // Defined after MenuItems, as are the constructor and describe, because they need that class
  // complete and each of the two classes refers to the other.
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** children) override;
  json describe() const;

 private:
  std::wstring name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_ = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  ComPtr<MenuItems> children_;
};

class MenuItems final : public ComObject<ICoreWebView2ContextMenuItemCollectionNotImplemented> {
 public:
  // Builds the whole tree at once: an item that is a submenu builds its own MenuItems from its
  // children, and so on down.
  explicit MenuItems(const json& items) : ComObject(IID_ICoreWebView2ContextMenuItemCollection) {
    for (const json& item : items) items_.push_back(ComPtr<MenuItem>::adopt(new MenuItem(item)));
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override {
    if (item == nullptr) return E_POINTER;
    if (index >= items_.size()) return E_INVALIDARG;
    *item = items_[index].get();
    (*item)->AddRef();
    return S_OK;
  }
  // The items behind the removed one move down by one: after removing index 1 from three items,
  // the former index 2 is at 1. A host that removes while walking forward must not advance after a
  // removal, or it skips an item.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items_.size()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  json describe() const {
    json names = json::array();
    for (const auto& item : items_) names.push_back(item->describe());
    return names;
  }

 private:
  std::vector<ComPtr<MenuItem>> items_;
};

MenuItem::MenuItem(const json& item)
    : ComObject(IID_ICoreWebView2ContextMenuItem), name_(wide(item.value("name", ""))) {
  // A missing or unknown kind leaves the item a command, the field's initial value. A missing name
  // gives an empty one.
  const std::string kind = item.value("kind", "command");
  if (kind == "separator") kind_ = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
  if (kind == "submenu") {
    kind_ = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU;
    // A submenu without "children" still gets an empty collection, so for a submenu get_Children
    // gives an object and not null.
    children_ = ComPtr<MenuItems>::adopt(new MenuItems(item.value("children", json::array())));
  }
}

// A command or a separator has no collection: the output is then null and the result still S_OK.
HRESULT STDMETHODCALLTYPE MenuItem::get_Children(ICoreWebView2ContextMenuItemCollection** children) {
  if (children == nullptr) return E_POINTER;
  *children = children_.get();
  if (*children != nullptr) (*children)->AddRef();
  return S_OK;
}

// A separator as "-", a submenu as {name: [children]}.
json MenuItem::describe() const {
  if (kind_ == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return "-";
  // The inner pair of braces is one key and its value, which makes a JSON object and not a list. A
  // submenu "more" holding "copy" and a separator becomes {"more": ["copy", "-"]}.
  if (children_) return json{{utf8(name_.c_str()), children_->describe()}};
  return utf8(name_.c_str());
}

// Gives the host the live item collection, not a copy. What it removes there is gone when
// request_context_menu describes the same collection for the log.
class ContextMenuArgs final : public ComObject<ICoreWebView2ContextMenuRequestedEventArgsNotImplemented> {
 public:
  explicit ContextMenuArgs(const json& items)
      : ComObject(IID_ICoreWebView2ContextMenuRequestedEventArgs), items_(ComPtr<MenuItems>::adopt(new MenuItems(items))) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
    if (items == nullptr) return E_POINTER;
    *items = items_.get();
    (*items)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (handled == nullptr) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  ComPtr<MenuItems> items_;
  BOOL handled_ = FALSE;
};

// Keeps the status line and headers of a response for the log. The body is not kept here:
// CreateWebResourceResponse reads and logs it when the response is made.
class ResourceResponse final : public ComObject<ICoreWebView2WebResourceResponseNotImplemented> {
 public:
  ResourceResponse(int status, std::wstring reason, std::wstring headers)
      : ComObject(IID_ICoreWebView2WebResourceResponse), status_(status), reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (status == nullptr) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return give_string(reason_, reason); }
  json describe() const {
    return {{"status", status_}, {"reason", utf8(reason_.c_str())}, {"headers", utf8(headers_.c_str())}};
  }

 private:
  int status_;
  std::wstring reason_, headers_;
};

// Request headers as the JSON object from the command, name to text. The values must be JSON
// strings, since GetHeader reads them as such.
class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeadersNotImplemented> {
 public:
  explicit RequestHeaders(json headers) : ComObject(IID_ICoreWebView2HttpRequestHeaders), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    *value = nullptr;
    // Names compare without regard to case, as in HTTP.
    for (const auto& [key, text] : headers_.items()) {
      // The first name that matches wins, in the JSON object's alphabetical order. The comparison
      // is ordinal, so it does not depend on the user's language settings.
      if (::CompareStringOrdinal(wide(key).c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) {
        return give_string(wide(text.get<std::string>()), value);
      }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  // Asks GetHeader and throws the text away, so both use the same rule for names. A null name
  // makes GetHeader fail and so counts as not contained.
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    // Starts as null because GetHeader may fail before it writes anything; freeing null does
    // nothing.
    LPWSTR text = nullptr;
    *value = SUCCEEDED(GetHeader(name, &text)) ? TRUE : FALSE;
    ::CoTaskMemFree(text);
    return S_OK;
  }

 private:
  json headers_;
};

class ResourceRequest final : public ComObject<ICoreWebView2WebResourceRequestNotImplemented> {
 public:
  ResourceRequest(std::wstring uri, std::wstring method, json headers)
      : ComObject(IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)), method_(std::move(method)),
        headers_(ComPtr<RequestHeaders>::adopt(new RequestHeaders(std::move(headers)))) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return give_string(method_, method); }
  // The request owns its headers and hands out the same object on each call with a reference
  // added, which the host must release.
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    headers_->AddRef();
    *headers = headers_.get();
    return S_OK;
  }

 private:
  std::wstring uri_, method_;
  ComPtr<RequestHeaders> headers_;
};

// Ties one request to the response the host gives. Either request_resource or the Deferral calls
// answered, depending on whether the host took a deferral while its handler ran.
class ResourceArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgsNotImplemented> {
 public:
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  // The request's event in the log, with the response the host put there.
  void answered() {
    json entry = entry_;
    entry["deferred"] = deferred_;
    // Set to null first, so a request the host left without a response is logged with "response":
    // null and not without the key.
    entry["response"] = nullptr;
    // The cast relies on the response having come from Environment::CreateWebResourceResponse;
    // describe belongs to that class and not to the COM interface. Another implementation passed
    // to put_Response would break it.
    if (response_) entry["response"] = static_cast<ResourceResponse*>(response_.get())->describe();
    record(entry);
  }
  json entry_;
  bool deferred_ = false;
  ResourceArgs(ComPtr<ICoreWebView2WebResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : ComObject(IID_ICoreWebView2WebResourceRequestedEventArgs), request_(std::move(request)), context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = response_.get();
    if (*response != nullptr) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (context == nullptr) return E_POINTER;
    *context = context_;
    return S_OK;
  }
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// A request's deferral: the request is answered when it completes, and
// logged as let go of when it is released without completing.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  // Holds a reference to the arguments, so they and the response in them outlive request_resource
  // until the host lets go of the deferral.
  explicit Deferral(ComPtr<ResourceArgs> args) : ComObject(IID_ICoreWebView2Deferral), args_(std::move(args)) {}
  ~Deferral() override {
    if (!completed_) record({{"event", "DeferralReleasedUncompleted"}, {"uri", args_->entry_.value("uri", "")}});
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    // The thread id is logged here and in GetDeferral, so a test can compare the thread that took
    // the deferral with the one that completed it.
    record({{"call", "Deferral.Complete"}, {"thread", ::GetCurrentThreadId()}});
    // A second Complete is logged as a call and refused, so one deferral does not answer its
    // request twice.
    if (completed_) return E_UNEXPECTED;
    completed_ = true;
    args_->answered();
    return S_OK;
  }

 private:
  ComPtr<ResourceArgs> args_;
  bool completed_ = false;
};

HRESULT STDMETHODCALLTYPE ResourceArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  record({{"call", "GetDeferral"}, {"thread", ::GetCurrentThreadId()}});
  if (deferral == nullptr) return E_POINTER;
  // Tells request_resource to leave the answer to the deferral. The new object's first reference
  // goes to the host, so there is no AddRef here.
  deferred_ = true;
  *deferral = new Deferral(ComPtr<ResourceArgs>::share(this));
  return S_OK;
}

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : ComObject(IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// '*' matches any run of characters, as in the runtime's URI filters.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  // The whole text has to be matched, not just its start: once the pattern is used up, the text
  // must be too.
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // Tries every length the star could cover, from nothing to the whole rest. For a*c and abbc,
    // the star faces bbc; skips of 0 and 1 fail, and a skip of 2 leaves c, which matches.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  // Any other character stands for itself and case counts, so a question mark has no special
  // meaning here.
  return !text.empty() && pattern.front() == text.front() && matches(pattern.substr(1), text.substr(1));
}

// The web view the host talks to. The COM methods log what the host does, and the public methods
// further down, called by run_command, play the page's part: each builds an argument object,
// raises the event and logs the outcome.
class WebView final : public ComObject<ICoreWebView2_22NotImplemented> {
 public:
  WebView() : ComObject(IID_ICoreWebView2, IID_ICoreWebView2_11, IID_ICoreWebView2_22) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    record({{"call", "get_Settings"}});
    if (settings == nullptr) return E_POINTER;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  // Gives about:blank until a navigation has gone through. Right after Navigate it is still the
  // former address, since the navigation starts later from the queue.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    record({{"call", "get_Source"}});
    return give_string(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (uri == nullptr) return E_INVALIDARG;
    record({{"call", "Navigate"}, {"uri", utf8(uri)}});
    // The queued work holds a reference, so the web view stays alive until it has run even if the
    // host releases it. The address is copied because the host's buffer need not outlive this
    // call.
    ComPtr<WebView> self = ComPtr<WebView>::share(this);
    ui->post([self, target = std::wstring(uri)] { self->start_navigation(target); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (script == nullptr) return E_INVALIDARG;
    // Ids count up from script-1. The script is logged but not run, as there is no page.
    const std::wstring id = L"script-" + std::to_wstring(++script_count_);
    record({{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", utf8(script)}, {"id", utf8(id.c_str())}});
    if (handler != nullptr) {
      // The handler is optional; without one the id appears in the log only. When there is one, it
      // is kept alive by a reference until its queued call.
      auto completed = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
      ui->post([completed, id] {
        record({{"event", "AddScriptToExecuteOnDocumentCreatedCompleted"}, {"id", utf8(id.c_str())}});
        completed->Invoke(S_OK, id.c_str());
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
    if (text == nullptr) return E_INVALIDARG;
    record({{"call", "PostWebMessageAsJson"}, {"json", utf8(text)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (text == nullptr) return E_INVALIDARG;
    record({{"call", "PostWebMessageAsString"}, {"text", utf8(text)}});
    return S_OK;
  }
  // Logs the current address and nothing more: no NavigationStarting follows.
  HRESULT STDMETHODCALLTYPE Reload() override {
    record({{"call", "Reload"}, {"uri", utf8(source_.c_str())}});
    return S_OK;
  }
  // Like the runtime's: the older filter sees the requests of documents only.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (uri == nullptr) return E_INVALIDARG;
    record({{"call", "AddWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    // Stored like the newer filter with the document kind filled in, so request_resource treats
    // both sorts alike. Adding the same filter twice stores it twice.
    filters_.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (uri == nullptr) return E_INVALIDARG;
    record({{"call", "RemoveWebResourceRequestedFilter"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}});
    // Removes every entry with this address pattern and context, duplicates included and whatever
    // their source kinds. The patterns are compared as text, not matched, and a filter that was
    // not there is no error.
    std::erase_if(filters_, [&](const Filter& filter) { return filter.uri == uri && filter.context == context; });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    if (uri == nullptr) return E_INVALIDARG;
    record({{"call", "AddWebResourceRequestedFilterWithRequestSourceKinds"}, {"uri", utf8(uri)},
            {"context", static_cast<int>(context)}, {"kinds", static_cast<std::uint32_t>(kinds)}});
    filters_.push_back({uri, context, kinds});
    return S_OK;
  }

// Each use makes the add and remove methods and the Event that holds the handlers. The name is
// also made into a string, so the log says add_NavigationStarting and the like.
#define TESSALY_STANDIN_EVENT(Name, Handler)                                                   \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return Name##_.add(#Name, handler, token);                                                 \
  }                                                                                            \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {             \
    return Name##_.remove(#Name, token);                                                       \
  }                                                                                            \
  Event<Handler> Name##_;
  TESSALY_STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  TESSALY_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  TESSALY_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  TESSALY_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  TESSALY_STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  TESSALY_STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
  TESSALY_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
#undef TESSALY_STANDIN_EVENT

  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    record({{"call", "OpenDevToolsWindow"}});
    return S_OK;
  }
  void request_context_menu(const json& items) {
    auto args = ComPtr<ContextMenuArgs>::adopt(new ContextMenuArgs(items));
    const std::size_t handlers = ContextMenuRequested_.raise(this, args.get());
    // Described only after the handlers have returned, since the point is to log what the host
    // left in the menu.
    record({{"event", "ContextMenuRequested"}, {"handlers", handlers}, {"items", args->items_->describe()},
            {"handled", args->handled_ != FALSE}});
  }

  // Shared by the host's Navigate, which keeps both defaults, and by the "navigation" command,
  // which can set them.
  void start_navigation(const std::wstring& uri, bool user = false, bool redirected = false) {
    // Ids start at 1 and a cancelled navigation uses one up too.
    auto args = ComPtr<NavigationArgs>::adopt(new NavigationArgs(uri, ++navigation_count_, user, redirected));
    const std::size_t handlers = NavigationStarting_.raise(this, args.get());
    record({{"event", "NavigationStarting"}, {"uri", utf8(uri.c_str())}, {"handlers", handlers},
            {"cancelled", args->cancel_ != FALSE}});
    // A cancelled navigation leaves the former address in place, so get_Source and Reload go on
    // reporting that one.
    if (args->cancel_ == FALSE) source_ = uri;
  }
  void deliver_message(const std::wstring& source, const std::wstring& text, std::vector<ComPtr<IUnknown>> objects) {
    auto args = ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(source, text, std::move(objects)));
    const std::size_t handlers = WebMessageReceived_.raise(this, args.get());
    record({{"event", "WebMessageReceived"}, {"source", utf8(source.c_str())}, {"json", utf8(text.c_str())},
            {"handlers", handlers}});
  }
  void request_new_window(const std::wstring& uri, bool user) {
    auto args = ComPtr<NewWindowArgs>::adopt(new NewWindowArgs(uri, user));
    const std::size_t handlers = NewWindowRequested_.raise(this, args.get());
    // Nothing opens, whatever the host answers; the entry shows whether it handled the request and
    // whether it named a window.
    record({{"event", "NewWindowRequested"}, {"uri", utf8(uri.c_str())}, {"handlers", handlers},
            {"handled", args->handled_ != FALSE}, {"new_window_set", args->new_window_set_}});
  }
  void request_resource(const std::wstring& uri, const std::wstring& method, const json& headers,
                        const std::string& source) {
    // Every request counts as a document load, so a filter for another context, such as images,
    // does not let it through.
    const auto context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    // An unknown source counts as a document, while the log keeps the text the command gave.
    const auto kind = source == "service_worker"  ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER
                      : source == "shared_worker" ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER
                                                  : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    // One filter has to fit in all three ways: context, source and address. The kinds are bit
    // flags: a filter for documents (1) and service workers (4) holds 5, and 5 & 2 is 0, so a
    // shared worker's request does not pass.
    const bool filtered = std::ranges::any_of(filters_, [&](const Filter& filter) {
      return (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
             (static_cast<std::uint32_t>(filter.kinds) & static_cast<std::uint32_t>(kind)) != 0 &&
             matches(filter.uri, uri);
    });
    json entry = {{"event", "WebResourceRequested"}, {"uri", utf8(uri.c_str())}, {"source", source},
                  {"filtered", filtered}};
    // The host's handlers are not called for a request outside its filters; the entry then has
    // "filtered": false and no "handlers" or "response".
    if (!filtered) return record(entry);
    auto request = ComPtr<ICoreWebView2WebResourceRequest>::adopt(new ResourceRequest(uri, method, headers));
    auto args = ComPtr<ResourceArgs>::adopt(new ResourceArgs(request, context));
    entry["handlers"] = WebResourceRequested_.raise(this, args.get());
    args->entry_ = entry;
    // Written as soon as the handlers have returned, so a test can tell that moment from the
    // answer, which for a deferred request comes later in an entry of its own.
    record({{"event", "WebResourceRequestedHandled"}, {"uri", entry["uri"]}, {"deferred", args->deferred_}});
    // A deferred request is answered when its deferral completes.
    if (!args->deferred_) args->answered();
  }
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
    const std::size_t handlers = ProcessFailed_.raise(this, args.get());
    record({{"event", "ProcessFailed"}, {"kind", static_cast<int>(kind)}, {"handlers", handlers}});
  }

 private:
  ComPtr<Settings> settings_ = ComPtr<Settings>::adopt(new Settings);
  std::wstring source_ = L"about:blank";
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
  };
  // Order does not matter, since one fitting filter is enough.
  std::vector<Filter> filters_;
  unsigned script_count_ = 0;
  UINT64 navigation_count_ = 0;
};

// The web view that commands act on: the one of the latest controller. This reference keeps it
// alive apart from the host's own, until its controller is closed, a newer one takes its place or
// the library is unloaded.
ComPtr<WebView> current_web_view;
// The window the last controller was made in.
HWND host_window = nullptr;

// The host's handle on where the web view sits and whether it shows. Size, visibility and colour
// are kept and logged, but nothing is drawn or moved.
class Controller final : public ComObject<ICoreWebView2Controller2NotImplemented> {
 public:
  Controller() : ComObject(IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    record({{"call", "put_IsVisible"}, {"value", visible != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    record({{"call", "get_Bounds"}});
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    record({{"call", "put_Bounds"}, {"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right},
            {"bottom", bounds.bottom}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    record({{"call", "get_CoreWebView2"}});
    if (web_view == nullptr) return E_POINTER;
    *web_view = closed_ ? nullptr : web_view_.get();
    if (*web_view != nullptr) (*web_view)->AddRef();
    // After Close the host gets a null web view and E_UNEXPECTED, even if it still holds the
    // controller.
    return closed_ ? E_UNEXPECTED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record({{"call", "Close"}});
    closed_ = true;
    // Only the controller that owns the current web view clears it: if controllers A and B were
    // made in that order, closing A leaves commands going to B.
    if (current_web_view.get() == web_view_.get()) current_web_view.reset();
    return S_OK;
  }
  // Does not move the focus; it logs whether the host window has it at this moment. GetFocus sees
  // the calling thread's windows only, so the call has to come from the host window's thread to
  // give true.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)},
            {"host_focused", host_window != nullptr && ::GetFocus() == host_window}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (color == nullptr) return E_POINTER;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    background_ = color;
    record({{"call", "put_DefaultBackgroundColor"}, {"a", color.A}, {"r", color.R}, {"g", color.G}, {"b", color.B}});
    return S_OK;
  }

  ComPtr<WebView> web_view_ = ComPtr<WebView>::adopt(new WebView);

 private:
  BOOL visible_ = TRUE;
  bool closed_ = false;
  RECT bounds_{};
  // Opaque white until the host sets another colour; the order is alpha, red, green, blue.
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// The factory for controllers and responses. Controllers arrive later through the handler, while
// responses are returned directly from the call.
class Environment final : public ComObject<ICoreWebView2EnvironmentNotImplemented> {
 public:
  Environment() : ComObject(IID_ICoreWebView2Environment) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record({{"call", "CreateCoreWebView2Controller"}, {"parent_is_window", ::IsWindow(parent) != FALSE}});
    if (handler == nullptr) return E_POINTER;
    // Wrong arguments are answered at once and the handler is not called. A failure planned in
    // fail.json takes the other way: the call returns S_OK and the handler gets the error later.
    if (::IsWindow(parent) == FALSE) return E_INVALIDARG;
    // Set before the plan is read, so paint_host and refocus_host have their window even when
    // making the controller fails.
    host_window = parent;
    auto completed = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // The plan is read during the call and carried along in the queued work, so a later change to
    // fail.json does not affect this creation.
    if (const HRESULT failure = planned_failure("controller"); FAILED(failure)) {
      ui->post([completed, failure] {
        record({{"event", "CreateCoreWebView2ControllerCompleted"}, {"result", failure}});
        completed->Invoke(failure, nullptr);
      });
      return S_OK;
    }
    ui->post([completed] {
      auto controller = ComPtr<Controller>::adopt(new Controller);
      // Set before the handler runs, and it keeps the web view alive when this work ends. The
      // controller has no such reference: unless the host takes one during Invoke, it is destroyed
      // here.
      current_web_view = controller->web_view_;
      record({{"event", "CreateCoreWebView2ControllerCompleted"}});
      completed->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    json entry = {{"call", "CreateWebResourceResponse"}, {"status", status}, {"reason", utf8(reason)},
                  {"headers", utf8(headers)}, {"has_content", content != nullptr}};
    // Reading moves the stream to its end. The response does not hold on to it, so this log entry
    // is the one place where the body goes.
    if (content != nullptr) entry["content"] = read_all(content);
    record(entry);
    if (response == nullptr) return E_POINTER;
    *response = new ResourceResponse(status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return give_string(module_folder().parent_path().parent_path().filename().wstring(), version);
  }
};

// What the host window paints under the web view, where the page leaves
// it clear: its client area is filled white through a window DC, then
// invalidated without erasing and updated, and the colour at its centre read
// back; and what it answers WM_ERASEBKGND with for a memory DC filled white,
// and the colour it leaves there.
void paint_host() {
  json entry = {{"event", "paint_host"}, {"host", host_window != nullptr}};
  if (host_window == nullptr) return record(entry);
  RECT client{};
  ::GetClientRect(host_window, &client);
  // A client rectangle starts at 0,0, so half of right and bottom is the centre: 400,300 for 800
  // by 600.
  const POINT centre{client.right / 2, client.bottom / 2};
  const auto white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  HDC window_dc = ::GetDC(host_window);
  ::FillRect(window_dc, &client, white);
  // Shows whether the white fill took hold, without which "painted" would prove nothing. Pixels
  // are logged as numbers with blue in the high byte: white is 16777215, pure blue 16711680, and
  // 4294967295 means the point could not be read.
  entry["before"] = ::GetPixel(window_dc, centre.x, centre.y);
  ::ReleaseDC(host_window, window_dc);
  ::InvalidateRect(host_window, nullptr, FALSE);
  ::UpdateWindow(host_window);
  // Invalidating without erasing keeps WM_ERASEBKGND out of it, and UpdateWindow sends WM_PAINT
  // before it returns. The colour read here is therefore the work of the host's WM_PAINT alone, or
  // still white if that drew nothing.
  window_dc = ::GetDC(host_window);
  entry["painted"] = ::GetPixel(window_dc, centre.x, centre.y);
  ::ReleaseDC(host_window, window_dc);
  RECT left_over{};
  // True when no part of the window is left waiting to be painted. A host that handles WM_PAINT
  // without validating the window would show false here.
  entry["validated"] = ::GetUpdateRect(host_window, &left_over, FALSE) == FALSE;

  BITMAPINFO format{};
  // A 4 by 4 bitmap of 32 bits per pixel; the negative height puts the top row first.
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = ::CreateCompatibleDC(nullptr);
  // A new memory DC has a bitmap of a single monochrome pixel, so the real one must be selected
  // before anything is drawn. The former one is put back at the end, because a bitmap cannot be
  // deleted while it is selected.
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  RECT small{0, 0, 4, 4};
  ::FillRect(memory, &small, white);
  // The message carries the DC in wparam, so the host erases into the bitmap and not on the
  // screen. An answer other than 0 means it says it has erased the background; "erased" then shows
  // white if it drew nothing at 1,1.
  entry["erase_answer"] = ::SendMessageW(host_window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
  entry["erased"] = ::GetPixel(memory, 1, 1);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
  ::DeleteObject(bitmap);
  record(entry);
}

// Runs one command on the UI thread. Handlers are called directly from here, which still is from
// the message loop and not from inside a call of the host's.
void run_command(const json& command) {
  const std::string op = command.value("op", "");
  // Logged before anything is done, with whether a web view exists, so a test can see why a
  // command for the page had no effect.
  record({{"event", "command"}, {"command", command}, {"web_view", static_cast<bool>(current_web_view)}});
  // This command and the next need the host window but no web view, so they come before the check
  // for one and work after Close as well.
  if (op == "paint_host") return paint_host();
  if (op == "refocus_host") {
    ::SetFocus(nullptr);
    // SetFocus returns the window that had the focus before. Null is expected, as the line above
    // has just taken it away, but a failure also gives null, so GetFocus confirms that the host
    // window really has it.
    const bool given = host_window != nullptr && ::SetFocus(host_window) == nullptr && ::GetFocus() == host_window;
    return record({{"event", "refocus_host"}, {"focused", given}});
  }
  // Commands for the page are dropped, not kept for later, while there is no web view: before the
  // first controller is made or after it is closed.
  if (!current_web_view) return;
  if (op == "web_message") {
    std::vector<ComPtr<IUnknown>> objects;
    // The order of the list is kept, so ["C:\\a.txt", null] gives a file at index 0 and an object
    // that is no file at index 1.
    for (const json& file : command.value("files", json::array())) {
      objects.push_back(file.is_string() ? ComPtr<IUnknown>::adopt(new File(wide(file.get<std::string>())))
                                         : ComPtr<IUnknown>::adopt(new OtherObject));
    }
    current_web_view->deliver_message(wide(command.value("source", "")), wide(command.value("json", "")),
                                      std::move(objects));
  } else if (op == "new_window") {
    current_web_view->request_new_window(wide(command.value("uri", "")), command.value("user", false));
  } else if (op == "navigation") {
    current_web_view->start_navigation(wide(command.value("uri", "")), command.value("user", false),
                                       command.value("redirected", false));
  } else if (op == "context_menu") {
    current_web_view->request_context_menu(command.value("items", json::array()));
  } else if (op == "web_resource") {
    current_web_view->request_resource(wide(command.value("uri", "")), wide(command.value("method", "GET")),
                                       command.value("headers", json::object()), command.value("source", "document"));
  } else if (op == "process_failed") {
    // The number is passed on as it is, without a check that the enumeration has such a value.
    current_web_view->fail_process(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(command.value("kind", 0)));
  }
}

// Called from the UI thread's timer. It takes all the commands present at that moment in one go;
// files that appear later wait for the next tick.
void poll_commands() {
  // With an error code instead of exceptions, a missing commands folder gives an empty listing and
  // the tick does nothing.
  std::error_code error;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(control_folder() / "commands", error)) {
    // Files with any other extension are left alone, which is what makes it possible to write a
    // command under another name and rename it when it is complete.
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // A directory listing has no promised order. Names are sorted as text, so 10.json comes before
  // 2.json; numbered commands need leading zeros, as in 02.json and 10.json.
  std::ranges::sort(files);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const json command = json::parse(in, nullptr, false);
    // Closed before the removal, since Windows does not delete a file that is held open like this.
    in.close();
    // Removed before it runs, so if a host handler pumps messages and the timer fires again, the
    // same command is not found a second time.
    fs::remove(file, error);
    run_command(command);
  }
}

}  // namespace

// The library's entry point. It logs its arguments, sets up the UI thread on first use and reports
// the outcome through the handler. The flag, runtime type and options have no effect beyond the
// log.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool flag, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"flag", flag},
          {"runtime_type", runtime_type},
          {"user_data_folder", user_data_folder != nullptr ? json(utf8(user_data_folder)) : json(nullptr)},
          {"options", options != nullptr}});
  // Refused before the message window exists, so such a call starts no timer and no command is
  // read because of it.
  if (handler == nullptr) return E_POINTER;
  // The first call decides the thread for all callbacks. Later calls share the same window, queue
  // and timer, even if they come from another thread.
  if (ui == nullptr) {
    ui = new UiThread;  // until the library is unloaded
    ui->on_timer = &poll_commands;
  }
  auto completed = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  // Failures are reported the way the runtime reports a data folder it
  // cannot use: to the handler, later.
  HRESULT failure = planned_failure("environment");
  // A planned failure comes first and the folder is then not touched; otherwise the folder's own
  // error, if any, becomes the result.
  if (SUCCEEDED(failure)) failure = make_user_data_folder(user_data_folder);
  if (FAILED(failure)) {
    ui->post([completed, failure] {
      record({{"event", "CreateWebViewEnvironmentCompleted"}, {"result", failure}});
      completed->Invoke(failure, nullptr);
    });
    return S_OK;
  }
  ui->post([completed] {
    // Lives until this work ends unless the host takes a reference during Invoke.
    auto environment = ComPtr<Environment>::adopt(new Environment);
    record({{"event", "CreateWebViewEnvironmentCompleted"}});
    completed->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

// A host unloads the runtime only once it is done with it, from the thread
// that used it: the message window goes with the library, before a timer
// could call into unloaded code.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // The last parameter is null when the library is freed and not null when the process is ending.
  // In the latter case the other threads are already gone and Windows reclaims everything, so
  // nothing is cleaned up.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    current_web_view.reset();
    // Destroys the window and its timer, and drops any queued work that has not run, along with
    // the handler references it held.
    delete ui;
    ui = nullptr;
  }
  return TRUE;
}
