// Files and folders dragged from another program onto the web view. WebView2
// takes such drags in windows of its own and hands them to the page, as a
// browser does; the bridge script's transport (webview2_transport.cpp) posts
// drag messages for them, a drop's with the dropped files as additional
// objects of the web message. Here they become the same window events as on
// every other backend, once they pass the checks a call passes. A dropped
// folder is a File object too, whose path is the folder's.
#if !defined(_WIN32)
#error "drop_win32.cpp is for Windows only"
#endif

#include <string>
#include <vector>

#include "shell/bridge/drag_events.hpp"
#include "platform/win32_support.hpp"
#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

// The paths of the web message's File objects, in their order; other
// objects, and files without a path, are left out.
std::vector<std::string> dropped_paths(ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::vector<std::string> paths;
  const auto with_objects = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::share(args)
                                .query<ICoreWebView2WebMessageReceivedEventArgs2>(
                                    IID_ICoreWebView2WebMessageReceivedEventArgs2);
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.put())) || !objects) return paths;
  UINT32 count = 0;
  if (FAILED(objects->get_Count(&count))) return paths;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<IUnknown> object;
    if (FAILED(objects->GetValueAtIndex(i, object.put()))) continue;
    const auto file = object.query<ICoreWebView2File>(IID_ICoreWebView2File);
    LPWSTR path = nullptr;
    if (!file || FAILED(file->get_Path(&path)) || path == nullptr) continue;
    std::string text = platform::win32::to_utf8(take_text(path));
    if (!text.empty()) paths.push_back(std::move(text));
  }
  return paths;
}

}  // namespace

void on_drag_message(const ShellWindow& window, std::string_view text, const MessageFacts& facts,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
  const auto message = parse_drag_message(text);
  if (!message || !window.bridge->trusts(facts, message->secret, message->origin)) return;
  DragEvent event{.phase = message->phase, .position = {}, .paths = {}};
  if (event.phase != DragPhase::leave) {
    // The page measures from the web view; the page API from the client area.
    const Position offset = window.web_view_area().position;
    event.position = {offset.x + message->position.x, offset.y + message->position.y};
  }
  if (event.phase == DragPhase::drop) event.paths = dropped_paths(args);
  window.emit_event(event.name(), event.payload());
}

}  // namespace tessaly::shell::win32
