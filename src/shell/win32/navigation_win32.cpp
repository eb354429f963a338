// Where the page of a Win32 window may go, and what a production build
// keeps from its user (WebView2). The rule itself is the shared one
// (shell/services/navigation_rule.hpp); this file reads the runtime's facts
// for it (NavigationStarting, NewWindowRequested) and applies its outcome,
// and it sets the web view up as a desktop app in production builds: no
// developer tools, no browser accelerator keys, a context menu of editing
// items only.
#if !defined(_WIN32)
#error "navigation_win32.cpp is for Windows only"
#endif

#include <array>
#include <string>
#include <string_view>

#include "platform/win32_support.hpp"
#include "shell/services/navigation_rule.hpp"
#include "shell/win32/resource_requests_win32.hpp"
#include "shell/win32/shell_window_win32.hpp"

namespace tessaly::shell::win32 {
namespace {

using platform::win32::to_utf8;

std::string page_url(const ShellWindow& window) {
  if (!window.web_view) return {};
  LPWSTR raw = nullptr;
  if (FAILED(window.web_view->get_Source(&raw))) return {};
  return to_utf8(take_text(raw));
}

// Applies what the rule decided for `navigation`: true when it must not
// proceed. An http(s) link the user asked for goes to the link opener.
bool refuse(ShellWindow& window, const PageNavigation& navigation) {
  const NavigationOutcome outcome = decide_navigation(navigation, window.navigation.origins);
  if (outcome == NavigationOutcome::proceed) return false;
  if (outcome == NavigationOutcome::open_outside) {
    const std::string page = page_url(window);
    const NavigationSource source{.window_label = window.config->label,
                                  .page_url = page,
                                  .ui_origin = window.bridge->ui_origin(),
                                  .policy = window.navigation.policy,
                                  .services = &window.services};
    // The shell writes no log: a link not opened goes unseen, like the
    // page's own refused call would if the page did not look.
    (void)open_outside(source, navigation.url);
  }
  return true;
}

// The runtime's names of the context menu's items that a production build
// keeps: editing and copying text, copying a link's or an image's address or
// the image, spelling and emoji. Back, Forward, Reload, Save as, Print,
// Inspect, open link in new window, save link or image, share, read aloud
// and the rest go.
constexpr std::array<std::wstring_view, 13> kKeptMenuItems = {
    L"undo", L"redo", L"cut", L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll",
    L"copyLinkLocation", L"copyImage", L"copyImageLocation", L"emoji", L"spellcheck", L"writingDirection"};

bool keeps(ICoreWebView2ContextMenuItem* item) {
  LPWSTR raw = nullptr;
  if (FAILED(item->get_Name(&raw))) return false;
  const std::wstring name = take_text(raw);
  for (const std::wstring_view kept : kKeptMenuItems) {
    if (name == kept) return true;
  }
  return false;
}

COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_of(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  if (FAILED(item->get_Kind(&kind))) return COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  return kind;
}

// Removes what a production build does not keep, in submenus too (a submenu
// left empty goes), then the separators at either end or next to another.
void filter_menu(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return;
  for (UINT32 i = count; i-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) continue;
    const COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = kind_of(item.get());
    bool keep = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR || keeps(item.get());
    if (keep && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) {
      ComPtr<ICoreWebView2ContextMenuItemCollection> children;
      UINT32 left = 0;
      if (SUCCEEDED(item->get_Children(children.put())) && children) {
        filter_menu(children.get());
        children->get_Count(&left);
      }
      keep = left > 0;
    }
    if (!keep) items->RemoveValueAtIndex(i);
  }
  // A separator goes when it is first, last, or follows another.
  for (bool removed = true; removed;) {
    removed = false;
    if (FAILED(items->get_Count(&count))) return;
    bool after_separator = true;  // the top counts as one
    for (UINT32 i = 0; i < count; ++i) {
      ComPtr<ICoreWebView2ContextMenuItem> item;
      if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) return;
      const bool separator = kind_of(item.get()) == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      if (separator && (after_separator || i + 1 == count)) {
        removed = SUCCEEDED(items->RemoveValueAtIndex(i));
        break;
      }
      after_separator = separator;
    }
  }
}

HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return S_OK;
  filter_menu(items.get());
  UINT32 count = 0;
  items->get_Count(&count);
  // Nothing left (a right click on the page itself): no menu at all. The
  // host "handles" it by showing none.
  if (count == 0) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace

HRESULT set_up_navigation(ShellWindow& window, const ApplicationContext& context, ICoreWebView2Settings* settings) {
  const bool production = !context.ui_source.carried_files.empty();
  window.navigation.production = production;
  window.navigation.policy = &context.access_policy;
  window.navigation.origins = {window.bridge->ui_origin()};
  // A development build's own host name shows its waiting page, which the
  // waiting page's rules (web_view_win32.cpp) have let through when it gets
  // here.
  if (!production) {
    if (const auto own = parse_http_url(app_origin())) window.navigation.origins.push_back(own->origin());
  }
  // Development builds keep the developer tools and the browser's keys (F12,
  // Ctrl+Shift+I); production builds have neither: no reload, print, find,
  // back or forward keys either.
  HRESULT result = settings->put_AreDevToolsEnabled(production ? FALSE : TRUE);
  if (SUCCEEDED(result) && production) {
    // A runtime older than 2021 has no such setting and keeps its keys.
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(settings3.put())))) {
      result = settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
  }
  if (FAILED(result) || !production) return result;
  // The context menu's filter needs a runtime of 2021 or later; an older one
  // keeps its menu (its navigations are still refused).
  if (auto web_view11 = window.web_view.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
    EventRegistrationToken token{};
    auto handler = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
        IID_ICoreWebView2ContextMenuRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) { return on_context_menu(args); });
    result = web_view11->add_ContextMenuRequested(handler.get(), &token);
  }
  return result;
}

bool navigation_leaves_ui(ShellWindow& window, const std::wstring& uri,
                          ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL user = FALSE;
  BOOL redirected = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  if (FAILED(args->get_IsRedirected(&redirected))) redirected = TRUE;  // unknown: not the user's choice
  const std::string url = to_utf8(uri);
  return refuse(window, {.url = url, .new_window = false, .user_gesture = user != FALSE,
                         .redirected = redirected != FALSE});
}

HRESULT on_new_window_requested(ShellWindow& window, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled with no new web view: pages never open windows.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  const std::string url = to_utf8(take_text(raw));
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  refuse(window, {.url = url, .new_window = true, .user_gesture = user != FALSE, .redirected = false});
  return S_OK;
}

}  // namespace tessaly::shell::win32
