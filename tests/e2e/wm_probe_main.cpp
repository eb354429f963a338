// Asks a window what a window manager asks it, on the display of $DISPLAY:
//   wm-probe ping WINDOW TRIES INTERVAL_MS TIMEOUT_MS
//       sends the window TRIES _NET_WM_PING messages, one every INTERVAL_MS,
//       each once the last was answered or timed out, and prints one line per
//       try: how long the answer took in milliseconds ("12.345"), or
//       "timeout" when none came within TIMEOUT_MS.
//   wm-probe close WINDOW
//       asks the window manager to close the window (_NET_CLOSE_WINDOW, as a
//       pager or a task bar does); the window manager then asks the client.
// WINDOW is an X window id, decimal or 0x-hex. Exit status 2 on bad usage or
// no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
  std::fputs("usage: wm-probe ping WINDOW TRIES INTERVAL_MS TIMEOUT_MS | wm-probe close WINDOW\n", stderr);
  return 2;
}

// Waits for the window's answer to the ping stamped `stamp` (the client sends
// the message back to the root window, which we watch), until `deadline`.
bool wait_for_pong(Display* display, Window window, long stamp, Atom protocols, Atom ping,
                   Clock::time_point deadline) {
  while (true) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage) continue;
      const XClientMessageEvent& message = event.xclient;
      if (message.message_type == protocols && message.format == 32 &&
          static_cast<Atom>(message.data.l[0]) == ping && message.data.l[1] == stamp &&
          static_cast<Window>(message.data.l[2]) == window) {
        return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{.fd = XConnectionNumber(display), .events = POLLIN, .revents = 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

int ping(Display* display, Window window, long tries, long interval_ms, long timeout_ms) {
  const Window root = XDefaultRootWindow(display);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping_atom = XInternAtom(display, "_NET_WM_PING", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  for (long i = 0; i < tries; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    // A stamp of our own, so that the window manager's pings and ours are
    // told apart.
    const long stamp = 0x7e550000L + i;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_atom);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    const auto sent = Clock::now();
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    if (wait_for_pong(display, window, stamp, protocols, ping_atom,
                      sent + std::chrono::milliseconds(timeout_ms))) {
      const std::chrono::duration<double, std::milli> took = Clock::now() - sent;
      std::printf("%.3f\n", took.count());
    } else {
      std::puts("timeout");
    }
    std::fflush(stdout);
  }
  return 0;
}

int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // source: a pager, what the user works
  XSendEvent(display, XDefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const Window window = std::strtoul(argv[2], nullptr, 0);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("wm-probe: cannot open the display\n", stderr);
    return 2;
  }
  int status = 0;
  if (command == "ping" && argc == 6) {
    status = ping(display, window, std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10),
                  std::strtol(argv[5], nullptr, 10));
  } else if (command == "close" && argc == 3) {
    status = close_window(display, window);
  } else {
    status = usage();
  }
  XCloseDisplay(display);
  return status;
}
