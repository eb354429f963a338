#pragma once
// One open window of the Windows backend and its web view, shared by the
// backend's files: window_shell_win32.cpp (the shell and the window),
// window_procedure_win32.cpp, frame_win32.cpp (its frame and its controls)
// and web_view_win32.cpp (the web view, page messages and navigation policy).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend/window_base.hpp"
#include "WebView2.h"
#include "platform/handles_win32.hpp"
#include "shell/win32/com_ptr.hpp"

namespace tessaly::shell::win32 {

class Win32WindowShell;
class DocumentRequests;

using platform::win32::ScopedIcon;

// Lives from creation until the shell ends; the native window and the web
// view go away earlier, when the window is destroyed.
struct ShellWindow final : WindowBase {
  Win32WindowShell* shell = nullptr;
  HWND hwnd = nullptr;
  ScopedIcon icon;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
  // A development build's documents being fetched for the web view
  // (resource_requests_win32.hpp); goes with the web view.
  std::shared_ptr<DocumentRequests> documents;

  std::expected<void, std::string> start_dragging() override;
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  void close() override;
  void set_focus() override;
  bool is_maximized() const override;

  // window_queries_win32.cpp
  std::string title() const override;
  WindowState state() const override;
  double scale_factor() const override;
  Bounds inner_bounds() const override;
  Bounds outer_bounds() const override;
  Theme theme() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  Position cursor_position() const override;
  Bounds web_view_area() const override;
  void toggle_devtools() override;

  // Counts the pages the web view has shown: a navigation that starts
  // makes a new one. An answer that comes after its page went is dropped.
  std::uint64_t page_number = 0;

  // The web view's bounds in the window's client area: all of it (the
  // sizing border lies outside it).
  RECT web_view_bounds() const;

  // navigation_win32.cpp: where the page may go (navigation_rule.hpp).
  struct Navigation {
    std::vector<std::string> origins;  // Url::origin() of each origin the page may have
    const AccessPolicy* policy = nullptr;
    bool production = false;  // the UI is carried: a build for users
  } navigation;

  // web_view_win32.cpp: a development build's wait for its web UI, whose
  // server may not answer yet (waiting_page.hpp).
  struct UiWait {
    bool enabled = false;        // a development build: the UI comes from a server
    Url server;                  // the UI source
    std::wstring ui_page;        // the window's page, loaded again once it answers
    std::wstring own_origin;     // the app's own host name's origin
    std::wstring waiting_url;    // the waiting page's URL
    bool waiting = false;        // from the page's failed fetch until it answers
    bool requested = false;      // the host has asked for the waiting page
    bool probing = false;        // a probe of the server is under way
  } ui_wait;
};

// web_view_win32.cpp: called once the controller exists. Applies the
// settings, adds the handlers and the page scripts, and navigates to the
// window's page once the scripts are in place. `failed` gets a description
// when a step fails; the window cannot be used then.
void set_up_web_view(ShellWindow& window, const ApplicationContext& context,
                     ICoreWebView2Environment* environment, bool intercept_link_clicks,
                     std::function<void(const std::string&)> failed);

// window_queries_win32.cpp: turns a window message (WM_SIZE, WM_MOVE,
// WM_ACTIVATE, WM_DPICHANGED, WM_SETTINGCHANGE) into the window event it
// stands for, sent to the window's page.
void window_message_event(ShellWindow& window, UINT message, WPARAM wparam, LPARAM lparam);

// drop_win32.cpp: a drag message (drag_events.hpp) from the window's page,
// `args` the web message that carried it: the window event it stands for,
// sent to the page when the message passes the bridge's checks.
void on_drag_message(const ShellWindow& window, std::string_view text, const MessageFacts& facts,
                     ICoreWebView2WebMessageReceivedEventArgs* args);

// navigation_win32.cpp: fills window.navigation and sets the web view up for
// the build: developer tools and browser keys in a development build only,
// and in a production build a context menu of editing items only. Called
// with the web view's settings before its handlers are added.
HRESULT set_up_navigation(ShellWindow& window, const ApplicationContext& context, ICoreWebView2Settings* settings);
// navigation_win32.cpp: whether a navigation the web view is about to start
// must be cancelled because it leaves the window's origins; the user's web
// link then goes to the link opener.
bool navigation_leaves_ui(ShellWindow& window, const std::wstring& uri,
                          ICoreWebView2NavigationStartingEventArgs* args);
// navigation_win32.cpp: a page's request for a new window, never granted;
// the user's web link goes to the link opener.
HRESULT on_new_window_requested(ShellWindow& window, ICoreWebView2NewWindowRequestedEventArgs* args);

// web_view_win32.cpp: hands one message text to the bridge script of the
// window's page, as a web message.
void send_page_message(const ShellWindow& window, const std::string& message);
// web_view_win32.cpp: closes the window's web view and lets go of it, and
// of what went with its page (the fetches under way, listeners, handles).
void close_web_view(ShellWindow& window);
// window_shell_win32.cpp: the runtime's browser process behind the window's
// web view has exited; the shell makes the environment and the web views
// anew, once, after the runtime's handler has returned.
void browser_process_exited(ShellWindow& window);
// web_view_win32.cpp: the window's messages for a development build's UI
// documents fetched (kDocumentFetched) and the wait for its web UI
// (showing the waiting page, the retry timer, a probe's outcome); nullopt
// for the others.
std::optional<LRESULT> handle_ui_wait_message(ShellWindow& window, UINT message, WPARAM wparam);
// menu_win32.cpp: the presenter of the window's menu bar and context menus.
std::shared_ptr<MenuPresenter> make_menu_presenter(ShellWindow& window);
// The window's messages for its menus (a menu bar click, a context menu to
// show); nullopt for the others.
std::optional<LRESULT> handle_menu_message(ShellWindow& window, UINT message, WPARAM wparam);
// menu_win32.cpp: shows `menu` at `at` (on the screen) with `owner` in the
// foreground until it closes, and has `controller` activate the chosen item.
void track_menu(MenuController& controller, const MenuEntry& menu, HWND owner, POINT at);

// tray_win32.cpp: the presenter of the window's tray icons.
std::shared_ptr<TrayPresenter> make_tray_presenter(ShellWindow& window);
// The height the menu bar takes at the top of the window; 0 without one.
int menu_bar_height(const ShellWindow& window);

// "0x80070002" for an HRESULT, as the messages show it.
std::string hresult_text(HRESULT result);

}  // namespace tessaly::shell::win32
