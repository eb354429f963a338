// Another Windows program looking at the running app, for the tests of the
// app under Wine. By its first argument:
//   responsive TITLE MS   finds the top-level window titled TITLE and
//                         for MS milliseconds asks it, every 100 ms, for
//                         WM_NULL with SMTO_ABORTIFHUNG and a 200 ms limit,
//                         and whether Windows thinks it hung; prints
//                         {"probes":N,"unanswered":N,"hung":N,"slowest_ms":N}.
//   kill TITLE            ends the process that owns that window with
//                         TerminateProcess, as a crash or the task manager
//                         would, and waits for it; prints its process id.
//   menu TITLE            whether a menu of that window's process is open:
//                         prints {"open":true|false}.
//   ended MS PID...       waits up to MS ms in all for the processes to end;
//                         prints {"PID":true|false,...}.
//   frame TITLE           that window's styles, its window and client
//                         rectangles on the screen ([left,top,right,bottom])
//                         and whether it or a child of it has the keyboard
//                         focus: prints {"style":N,"ex_style":N,
//                         "window":[...],"client":[...],"focused":B}.
//   hit TITLE X Y...      what the window answers WM_NCHITTEST at each
//                         point (screen coordinates): prints [N,...].
// Exit status 0 when it could do what was asked (the findings are in the
// output), 2 when the window was not found, 64 for a wrong use.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The title as the command line has it: the C runtime's wide parse.
HWND find_window(const wchar_t* title) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (const HWND window = ::FindWindowW(nullptr, title)) return window;
    ::Sleep(100);
  }
  return nullptr;
}

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int responsive(HWND window, DWORD duration_ms) {
  int probes = 0, unanswered = 0, hung = 0;
  long long slowest = 0;
  const auto start = Clock::now();
  while (ms_since(start) < duration_ms) {
    DWORD_PTR result = 0;
    const auto asked = Clock::now();
    if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &result) == 0) ++unanswered;
    slowest = std::max(slowest, ms_since(asked));
    if (::IsHungAppWindow(window)) ++hung;
    ++probes;
    ::Sleep(100);
  }
  std::printf("{\"probes\":%d,\"unanswered\":%d,\"hung\":%d,\"slowest_ms\":%lld}\n", probes, unanswered, hung,
              slowest);
  return 0;
}

int kill(HWND window) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr || !::TerminateProcess(process, 9)) return 1;
  ::WaitForSingleObject(process, 10'000);
  ::CloseHandle(process);
  std::printf("%lu\n", static_cast<unsigned long>(pid));
  return 0;
}

int menu_open(HWND window) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  bool open = false;
  // "#32768" is the class of the system's popup menus.
  for (HWND menu = ::FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu != nullptr && !open;
       menu = ::FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(menu, &process);
    open = process == owner && ::IsWindowVisible(menu);
  }
  std::printf("{\"open\":%s}\n", open ? "true" : "false");
  return 0;
}

int ended(DWORD limit_ms, const std::vector<std::string>& pids) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  std::string out = "{";
  for (const std::string& text : pids) {
    const DWORD pid = std::stoul(text);
    bool gone = true;
    if (const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid)) {
      const auto left = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   deadline - Clock::now()).count());
      gone = ::WaitForSingleObject(process, static_cast<DWORD>(left)) == WAIT_OBJECT_0;
      ::CloseHandle(process);
    } else {
      gone = ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    if (out.size() > 1) out += ",";
    out += "\"" + text + "\":" + (gone ? "true" : "false");
  }
  std::printf("%s}\n", out.c_str());
  return 0;
}

int frame(HWND window) {
  RECT outer{}, client{};
  ::GetWindowRect(window, &outer);
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  ::OffsetRect(&client, origin.x, origin.y);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof(thread);
  const bool focused = ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread) &&
                       thread.hwndFocus != nullptr &&
                       (thread.hwndFocus == window || ::IsChild(window, thread.hwndFocus));
  std::printf("{\"style\":%lu,\"ex_style\":%lu,\"window\":[%ld,%ld,%ld,%ld],\"client\":[%ld,%ld,%ld,%ld],"
              "\"focused\":%s}\n",
              static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)),
              static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)), outer.left, outer.top,
              outer.right, outer.bottom, client.left, client.top, client.right, client.bottom,
              focused ? "true" : "false");
  return 0;
}

int hit(HWND window, const std::vector<std::string>& coordinates) {
  std::string out = "[";
  for (std::size_t i = 0; i + 1 < coordinates.size(); i += 2) {
    const int x = std::stoi(coordinates[i]), y = std::stoi(coordinates[i + 1]);
    DWORD_PTR code = 0;
    ::SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 5000, &code);
    if (out.size() > 1) out += ",";
    out += std::to_string(static_cast<long long>(static_cast<LRESULT>(code)));
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "responsive") {
    const HWND window = find_window(__wargv[2]);
    return window != nullptr ? responsive(window, std::stoul(args[2])) : 2;
  }
  if (args.size() == 2 && args[0] == "kill") {
    const HWND window = find_window(__wargv[2]);
    return window != nullptr ? kill(window) : 2;
  }
  if (args.size() == 2 && args[0] == "menu") {
    const HWND window = find_window(__wargv[2]);
    return window != nullptr ? menu_open(window) : 2;
  }
  if (args.size() == 2 && args[0] == "frame") {
    const HWND window = find_window(__wargv[2]);
    return window != nullptr ? frame(window) : 2;
  }
  if (args.size() >= 4 && args.size() % 2 == 0 && args[0] == "hit") {
    const HWND window = find_window(__wargv[2]);
    return window != nullptr ? hit(window, {args.begin() + 2, args.end()}) : 2;
  }
  if (args.size() >= 3 && args[0] == "ended") return ended(std::stoul(args[1]), {args.begin() + 2, args.end()});
  return 64;
}
