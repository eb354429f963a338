#!/usr/bin/env python3
"""End-to-end tests of tessaly-desktop: the real app in a real web view.

Each case gets its own X server (Xvfb, with openbox as window manager), the
dev server on localhost:1430 serving tests/e2e/pages with the case's
scenario script, fake `node` and `zenity` programs first on PATH, and a
default handler for links that records what it was asked to open. The page
reports to the test through the dev server's /__report; the test steps the
page on by writing step files the page polls for, and reads window facts
from X with xwininfo, xprop and xdotool.

    e2e.py --app PATH --fake-child PATH --dev-server PATH --node PATH
           --pages DIR [--failing-app PATH] [--artifacts DIR] CASE
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

TITLE = "Tessaly : Sovereign Code Disinfectant"
PORT = 1430
SCREEN = (1920, 1080)

ARGS = None


class Failure(Exception):
    pass


def die_with_parent():
    """Run in each child before exec: end it when this driver ends, however it ends
    (a test runner that times out kills only the driver)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def spawn(command, **options):
    return subprocess.Popen(command, preexec_fn=die_with_parent, **options)


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def wait_for(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Session:
    """Everything one case runs against; stop() ends every process it started."""

    def __init__(self, name, with_server=True, wm=True):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix=f"tessaly-e2e-{name}-")
        self.processes = []
        self.app = None
        self.root = os.path.join(self.dir, "root")
        self.report_file = os.path.join(self.dir, "report.jsonl")
        self.opened_log = os.path.join(self.dir, "opened.log")
        self.bin = os.path.join(self.dir, "bin")
        self.work = os.path.join(self.dir, "work")
        self.display = None
        for folder in (self.root, self.bin, self.work):
            os.makedirs(folder)
        self._fake_programs()
        self._default_handlers()
        self._start_x(wm)
        if with_server:
            self._pages(name)
            self.start_server(PORT)

    # --- set-up -----------------------------------------------------------

    def _fake_programs(self):
        for name in ("node", "zenity"):
            target = os.path.join(self.bin, name)
            shutil.copy(ARGS.fake_child, target)
            os.chmod(target, 0o755)
        # The engine bundle is looked for relative to the working directory.
        open(os.path.join(self.work, "tessaly.bundle.cjs"), "w").close()

    def fake(self, file, content):
        with open(os.path.join(self.bin, file), "w") as out:
            out.write(content)

    def fake_log(self, program):
        path = os.path.join(self.bin, program + ".log")
        if not os.path.exists(path):
            return []
        with open(path) as log:
            return [json.loads(line) for line in log if line.strip()]

    def _default_handlers(self):
        data = os.path.join(self.dir, "xdg-data")
        config = os.path.join(self.dir, "xdg-config")
        os.makedirs(os.path.join(data, "applications"))
        os.makedirs(config)
        recorder = os.path.join(self.dir, "record-open")
        with open(recorder, "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_log}'\n")
        os.chmod(recorder, 0o755)
        types = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "inode/directory"]
        with open(os.path.join(data, "applications", "tessaly-test-recorder.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                        f"Exec={recorder} %u\nMimeType={';'.join(types)};\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as mimeapps:
            mimeapps.write("[Default Applications]\n")
            for mime in types:
                mimeapps.write(f"{mime}=tessaly-test-recorder.desktop\n")
        self.xdg_data = data
        self.xdg_config = config

    def _start_x(self, wm):
        read_end, write_end = os.pipe()
        xvfb = spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        check(number.isdigit(), "Xvfb did not report its display")
        self.display = ":" + number
        if wm:
            self.processes.append(spawn(
                ["openbox", "--sm-disable"], env=self.x_env(), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))
            wait_for(lambda: "window id" in self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                     10, "the window manager")

    def _pages(self, name):
        for file in os.listdir(ARGS.pages):
            source = os.path.join(ARGS.pages, file)
            if os.path.isfile(source) and not file.startswith("case_"):
                shutil.copy(source, self.root)
        shutil.copy(os.path.join(ARGS.pages, f"case_{name}.js"), os.path.join(self.root, "scenario.js"))

    def start_server(self, port):
        # Another run on this machine (a demo, a second checkout) may hold the
        # port for a while: wait for it rather than fail at once.
        deadline = time.monotonic() + 60
        while True:
            server = spawn(
                [ARGS.node, ARGS.dev_server, "--root", self.root, "--port", str(port),
                 "--report", self.report_file],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            line = server.stdout.readline()
            if line.startswith("listening"):
                self.processes.append(server)
                return
            server.wait()
            if "EADDRINUSE" not in line or time.monotonic() > deadline:
                raise Failure(f"dev server on {port} did not start: {line!r}")
            time.sleep(1)

    def x_env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def app_env(self):
        env = self.x_env()
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")
        env["HOME"] = os.path.join(self.dir, "home")
        env["XDG_DATA_HOME"] = self.xdg_data
        env["XDG_CONFIG_HOME"] = self.xdg_config
        env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        # No session bus: the file manager is asked through the folder's default handler.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.dir, "no-bus")
        env["GDK_BACKEND"] = "x11"
        # Xvfb has no GPU: WebKit's own switches for painting in software.
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return env

    # --- the app ------------------------------------------------------------

    def launch(self, program=None, arguments=(), env=None):
        self.app_started = time.monotonic()
        self.app_stderr = os.path.join(self.dir, f"app-{len(self.processes)}.stderr")
        with open(self.app_stderr, "w") as errors:
            app = spawn([program or ARGS.app, *arguments], cwd=self.work,
                                   env=env or self.app_env(), stdout=subprocess.DEVNULL,
                                   stderr=errors)
        self.processes.append(app)
        self.app = app
        return app

    def window(self, timeout=20):
        def find():
            ids = self.windows()
            return ids[0] if ids else None
        return wait_for(find, timeout, "the main window")

    def windows(self):
        out = self.x(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(TITLE)}$"],
                     check_rc=False)
        return out.split()

    def x(self, command, check_rc=True):
        result = subprocess.run(command, env=self.x_env(), capture_output=True, text=True)
        if check_rc and result.returncode != 0:
            raise Failure(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def geometry(self, window):
        info = self.x(["xwininfo", "-id", window])
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
                "width": field("Width"), "height": field("Height"), "depth": field("Depth"),
                "viewable": "IsViewable" in info}

    def prop(self, window, name):
        return self.x(["xprop", "-id", window, name], check_rc=False)

    def net_state(self, window):
        return self.prop(window, "_NET_WM_STATE")

    def wm_state(self, window):
        match = re.search(r"window state: (\w+)", self.prop(window, "WM_STATE"))
        return match.group(1) if match else None

    def exit_status(self, timeout):
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the app did not exit within {timeout} s")

    def screenshot(self, name):
        path = os.path.join(self.dir, name)
        self.x(["import", "-window", "root", path])
        if ARGS.artifacts:
            os.makedirs(ARGS.artifacts, exist_ok=True)
            shutil.copy(path, os.path.join(ARGS.artifacts, name))
        return path

    def pixel(self, image, x, y):
        out = subprocess.run(["convert", image, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                             capture_output=True, text=True, check=True).stdout
        return out.strip()

    # --- talking to the page ---------------------------------------------------

    def reports(self):
        if not os.path.exists(self.report_file):
            return []
        with open(self.report_file) as lines:
            return [json.loads(line) for line in lines if line.strip()]

    def report(self, kind, timeout=20):
        def find():
            for entry in self.reports():
                if entry.get("kind") == kind:
                    return entry
            return None
        return wait_for(find, timeout, f"the page's {kind!r} report")

    def step(self, name, payload=None):
        with open(os.path.join(self.root, f"step-{name}.json"), "w") as out:
            json.dump(payload or {}, out)

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as log:
            return [line.rstrip("\n") for line in log if line.strip()]

    # --- tear-down ---------------------------------------------------------

    def stop(self, keep):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if keep:
            print(f"kept for inspection: {self.dir}")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def outcome(entry):
    """A settled call as the page reported it: ("ok", value) or ("err", text)."""
    return ("ok", entry["value"]) if entry["ok"] else ("err", entry["error"])


# --- cases ---------------------------------------------------------------------------

def case_startup(s):
    # Arguments are ignored: the app starts the same with or without them.
    s.launch(arguments=["--width", "10", "http://example.invalid/"])
    ready = s.report("ready")
    first_report = time.monotonic() - s.app_started
    window = s.window()
    geometry = s.geometry(window)
    equal((geometry["width"], geometry["height"]), (1440, 880), "size")
    equal((geometry["x"], geometry["y"]),
          ((SCREEN[0] - 1440) // 2, (SCREEN[1] - 880) // 2), "position (centred)")
    equal(geometry["depth"], 32, "visual depth (transparent window)")
    check(geometry["viewable"], "the window is not viewable")

    hints = s.prop(window, "WM_NORMAL_HINTS")
    check("program specified minimum size: 1380 by 820" in hints, f"minimum size hints: {hints}")
    check("maximum size" not in hints, f"a maximum size is set: {hints}")
    motif = s.prop(window, "_MOTIF_WM_HINTS")
    fields = [int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\d+", motif.split("=", 1)[1])]
    check(fields[0] & 2 and fields[2] == 0, f"decorations are not off: {motif}")
    equal(s.prop(window, "_NET_FRAME_EXTENTS").split("=")[-1].strip(), "0, 0, 0, 0", "frame extents")
    check("Icon (32 x 32)" in s.x(["xprop", "-id", window, "_NET_WM_ICON"]), "no 32 px window icon")
    check('"main"' in s.prop(window, "WM_WINDOW_ROLE"), "window role is not the label main")
    check("SKIP_TASKBAR" not in s.net_state(window), "the window skips the taskbar")
    equal(s.x(["xdotool", "getwindowfocus"]).strip(), window, "focused window")
    equal(ready["title"], "Tessaly test page", "page title seen by the page")

    # The page paints its known colour where the window is.
    shot = s.screenshot("startup.png")
    centre = s.pixel(shot, geometry["x"] + 720, geometry["y"] + 440)
    equal(centre, "srgb(18,52,86)", "pixel at the window's centre")
    outside = s.pixel(shot, 20, 20)
    check(outside != centre, "the page colour is outside the window too")
    print(f"start-up to the page's first report: {first_report:.2f} s")


def case_commands(s):
    s.fake("scan.stdout", '{"findings":[],"workspace":"scanned"}')
    s.fake("clean.stdout", "clean output nobody reads")
    s.fake("default.stdout", "  /home/user/My Repo \n")  # zenity's answer
    s.launch()
    results = s.report("results")["results"]
    expected = {
        "telemetry": ("ok", {"version": "0.2.0-sovereign", "is_air_gapped": True,
                             "engine_status": "Sovereign Disinfection Core Active"}),
        "telemetry with a non-object": ("ok", {"version": "0.2.0-sovereign", "is_air_gapped": True,
                                               "engine_status": "Sovereign Disinfection Core Active"}),
        "select folder": ("ok", "/home/user/My Repo"),
        "scan": ("ok", '{"findings":[],"workspace":"scanned"}'),
        "clean": ("ok", '{"findings":[],"workspace":"scanned"}'),
        "scan without key": ("err", "invalid args `workspacePath` for command `execute_scan`: "
                                    "command execute_scan missing required key workspacePath"),
        "scan with lower-case key": ("err", "invalid args `workspacePath` for command `execute_scan`: "
                                            "command execute_scan missing required key workspacePath"),
        "clean with a number": ("err", "invalid args `workspacePath` for command `execute_clean`: "
                                       "invalid type: integer `42`, expected a string"),
        "scan with an array": ("err", "invalid args `workspacePath` for command `execute_scan`: "
                                      "invalid type: sequence, expected a string"),
        "scan with bytes": ("err", "invalid args `workspacePath` for command `execute_scan`: "
                                   "command execute_scan expected a value for key workspacePath "
                                   "but the IPC call used a bytes payload"),
        "capitalised name": ("err", "Command Execute_scan not found"),
        "trailing space": ("err", "Command execute_scan  not found"),
        "unknown": ("err", "Command format_disk not found"),
        "granted but not provided": ("err", "Command window.title not found"),
    }
    for label, want in expected.items():
        check(label in results, f"no result for {label}")
        equal(outcome(results[label]), want, label)
    equal(sorted(results), sorted(expected), "the cases the page ran")

    node = s.fake_log("node")
    scans = [args for args in node if args[1] == "scan"]
    cleans = [args for args in node if args[1] == "clean"]
    equal(cleans, [["./tessaly.bundle.cjs", "clean", "/w/clean me", "--auto-fix", "--backup"]],
          "clean runs")
    check(["./tessaly.bundle.cjs", "scan", "/w/scan me", "--json"] in scans, f"scan runs: {scans}")
    equal(len(s.fake_log("zenity")), 1, "zenity runs")

    # Two calls made at once: answered in order, the second started after the first.
    order = s.report("concurrent")
    equal(order["settled"], ["scan", "telemetry"], "order of answers")
    equal(outcome(order["scan"]), ("ok", '{"findings":[],"workspace":"scanned"}'), "concurrent scan")


def case_window_control(s):
    s.launch()
    s.report("ready")
    window = s.window()
    before = s.geometry(window)

    def after(step, kind):
        s.step(step)
        result = s.report(kind)
        equal(outcome(result), ("ok", None), f"answer to {step}")

    maximized = lambda: "MAXIMIZED_VERT" in s.net_state(window) and "MAXIMIZED_HORZ" in s.net_state(window)
    after("maximize", "maximized")
    wait_for(maximized, 5, "the window to be maximized")
    wait_for(lambda: s.geometry(window)["width"] == SCREEN[0], 5, "the maximized width")
    after("unmaximize", "unmaximized")
    wait_for(lambda: not maximized(), 5, "the window to be restored")
    wait_for(lambda: s.geometry(window) == before, 5, "the window's old place and size")
    after("toggle", "toggled")
    wait_for(maximized, 5, "toggle to maximize")
    after("toggle-again", "toggled-again")
    wait_for(lambda: not maximized(), 5, "toggle to restore")

    after("minimize", "minimized")
    wait_for(lambda: s.wm_state(window) == "Iconic", 5, "the window to be minimized")
    # Focus brings a minimized window back.
    after("focus", "focused")
    wait_for(lambda: s.wm_state(window) == "Normal", 5, "set_focus to restore the window")
    wait_for(lambda: s.x(["xdotool", "getwindowfocus"]).strip() == window, 5, "the focus")

    s.step("close")
    equal(s.exit_status(15), 0, "exit status after window.close")


def case_drag_and_resize(s):
    s.launch()
    s.report("ready")
    window = s.window()
    start = s.geometry(window)

    def drag(x, y, dx, dy):
        s.x(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        s.x(["xdotool", "mousedown", "1"])
        time.sleep(0.5)
        for i in range(1, 11):
            s.x(["xdotool", "mousemove", str(x + dx * i // 10), str(y + dy * i // 10)])
            time.sleep(0.05)
        time.sleep(0.3)
        s.x(["xdotool", "mouseup", "1"])
        time.sleep(0.5)

    # The page's title bar starts a window drag on mouse down.
    drag(start["x"] + 700, start["y"] + 20, 150, 80)
    def moved_geometry():
        geometry = s.geometry(window)
        return geometry if geometry["x"] != start["x"] else None
    moved = wait_for(moved_geometry, 5, "the window to move")
    equal((moved["x"] - start["x"], moved["y"] - start["y"]), (150, 80), "drag offset")
    equal(s.report("drag")["answer"], {"ok": True, "value": None}, "start_dragging answer")

    # The right edge: shrinking stops at the minimum width, growing has no limit.
    right = moved["x"] + moved["width"] - 2
    middle = moved["y"] + 400
    drag(right, middle, -300, 0)
    narrow = s.geometry(window)
    equal(narrow["width"], 1380, "width after dragging the right edge 300 px in")
    drag(narrow["x"] + narrow["width"] - 2, middle, 120, 0)
    equal(s.geometry(window)["width"], 1500, "width after dragging the right edge 120 px out")
    # The bottom edge stops at the minimum height.
    g = s.geometry(window)
    drag(g["x"] + 600, g["y"] + g["height"] - 2, 0, -200)
    equal(s.geometry(window)["height"], 820, "height after dragging the bottom edge 200 px up")
    check(not any(r.get("kind") == "edge-press" for r in s.reports()),
          "the page saw a press on the resize border")


def case_refused(s):
    s.launch()
    window = s.window()
    reported = s.report("results")
    results = reported["results"]
    equal(reported["popup"], None, "what window.open gave the page")
    for name in ["window.set_size", "window.set_position", "window.hide", "window.show",
                 "window.unminimize", "window.set_title", "window.set_decorations",
                 "window.set_min_size", "window.create", "webview.create_webview",
                 "opener.open_path", "opener.default_open_path"]:
        equal(outcome(results[name]), ("err", f"Command {name} not allowed by ACL"), name)
    time.sleep(0.5)
    g = s.geometry(window)
    equal((g["x"], g["y"], g["width"], g["height"], g["viewable"]), (240, 100, 1440, 880, True),
          "the window after the refused calls")
    equal(s.wm_state(window), "Normal", "window state")
    equal(s.windows(), [window], "windows on the screen")
    check(f'"{TITLE}"' in s.prop(window, "_NET_WM_NAME"), "the title changed")


def case_open_url(s):
    s.launch()
    results = s.report("results")["results"]
    reveal_target = os.path.join(s.work, "tessaly.bundle.cjs")
    s.step("reveal", {"path": reveal_target})
    reveal = s.report("revealed")
    for label in ["https", "mailto", "http", "tel"]:
        equal(outcome(results[label]), ("ok", None), label)
    for label in ["file", "javascript", "data", "ftp"]:
        equal(outcome(results[label]), ("err", "Command opener.open_url not allowed by ACL"), label)
    equal(outcome(results["no url"]),
          ("err", "invalid args `url` for command `opener.open_url`: "
                  "command opener.open_url missing required key url"), "no url")
    equal(outcome(reveal["answer"]), ("ok", None), "reveal answer")
    equal(outcome(reveal["missing"])[0], "err", "reveal of a missing path")
    urls = ["https://example.com/a?b=c#d", "mailto:someone@example.com?subject=Hi",
            "http://example.org/", "tel:+15551234"]
    wait_for(lambda: len(s.opened()) >= len(urls) + 1, 10, "the default handler's runs")
    time.sleep(0.5)
    opened = s.opened()
    # GIO hands a local folder to the handler as a path.
    folders = [o for o in opened if o.startswith("/") or o.startswith("file:")]
    equal([f.removeprefix("file://").rstrip("/") for f in folders], [s.work], "folder revealed")
    equal(sorted(o for o in opened if o not in folders), sorted(urls), "URLs the handler opened")


def case_link_clicks(s):
    s.launch()
    cases = s.report("clicks")["cases"]
    # Cancelled by the time the page's own window listener ran: by the shell,
    # or (one case) by the link's own handler before it.
    cancelled = {label for label, was_cancelled in cases.items() if was_cancelled}
    equal(cancelled, {"blank https", "ctrl mailto", "shift http", "blank tel", "span inside link",
                      "link in shadow root", "host in link", "cancelled earlier"},
          "clicks cancelled before the page's last listener")
    # A real click through X as well.
    window = s.window()
    g = s.geometry(window)
    link = s.report("real-link")
    s.x(["xdotool", "mousemove", str(g["x"] + link["x"]), str(g["y"] + link["y"])])
    s.x(["xdotool", "click", "1"])
    urls = {"https://example.com/blank", "mailto:ctrl@example.com", "http://example.com/shift",
            "tel:+100", "https://example.com/span", "https://example.com/shadow",
            "https://example.com/host", "https://example.com/real-click"}
    wait_for(lambda: set(s.opened()) >= urls, 10, "the handler to open every intercepted link")
    time.sleep(0.5)
    equal(sorted(s.opened()), sorted(urls), "what the handler opened")
    s.step("still-here")
    equal(s.report("still-here")["href"], "http://localhost:1430/index.html", "the page stayed")


def case_foreign_origin(s):
    s.start_server(1431)  # same pages, another origin
    s.launch()
    s.report("ready")
    s.step("go")
    foreign = s.report("foreign", timeout=30)
    equal(foreign["origin"], "http://localhost:1431", "the foreign page's origin")
    for name, entry in foreign["results"].items():
        equal(outcome(entry), ("err", f"Command {name} not allowed by ACL"), f"{name} from :1431")
    other_host = s.report("other-host", timeout=30)
    equal(other_host["origin"], "http://127.0.0.1:1430", "the other host's origin")
    equal(other_host["api"], "undefined", "page API on a page of another host")
    equal(s.fake_log("node"), [], "engine runs")
    equal(s.fake_log("zenity"), [], "folder dialogs")
    equal(s.opened(), [], "links opened")


def case_frames(s):
    s.launch()
    result = s.report("frames", timeout=30)
    equal(result["main world webkit"], "undefined", "handler object in the page's own world")
    same = result["same-origin frame"]
    equal(same["api"], "undefined", "page API inside a frame")
    equal(same["webkit"], "undefined", "handler object inside a frame")
    equal(result["cross-origin frame ran"], False, "script of the cross-origin frame ran")
    equal(result["hijacked"], [], "frames whose port the page API adopted")
    equal(outcome(result["after forging"]), ("ok", "0.2.0-sovereign"),
          "the page's own call after the frames tried to forge")
    time.sleep(0.5)
    check(all("/forged" not in args for args in s.fake_log("node")), "a forged call ran the engine")
    equal(s.fake_log("zenity"), [], "folder dialogs")
    equal(s.opened(), [], "links opened")


def case_csp(s):
    s.launch()
    result = s.report("csp")
    equal(result["inline script ran"], False, "inline script")
    equal(result["eval"], "blocked", "eval")
    equal(result["foreign fetch"], "blocked", "fetch from another origin")
    equal(result["own fetch"], 200, "fetch from the page's own origin")
    equal(result["data image"], "loaded", "data: image")
    check({"script-src", "connect-src"} <= set(result["violations"]),
          f"violations reported: {result['violations']}")


def case_no_display(s):
    env = s.app_env()
    env.pop("DISPLAY")
    s.launch(env=env)
    equal(s.exit_status(20), 101, "exit status without a display")
    with open(s.app_stderr) as errors:
        text = errors.read()
    check(text.startswith("error while running Tessaly desktop application: "),
          f"message on standard error: {text!r}")


def case_builder_failure(s):
    check(ARGS.failing_app, "--failing-app is required")
    s.launch(program=ARGS.failing_app)
    equal(s.exit_status(20), 101, "exit status when the context builder fails")
    with open(s.app_stderr) as errors:
        lines = errors.read().splitlines()
    equal(lines, ["not a usable URL (port): http://localhost:99999/",
                  "failed to create the application context"], "standard error")
    equal(s.windows(), [], "windows shown")


def case_no_dev_server(s):
    s.launch()
    window = s.window()
    time.sleep(2)
    g = s.geometry(window)
    equal((g["width"], g["height"], g["viewable"]), (1440, 880, True), "window without content")
    check(s.app.poll() is None, "the app ended without a dev server")


def case_second_instance(s):
    first = s.launch()
    s.report("ready")
    second = s.launch()
    wait_for(lambda: len(s.windows()) == 2, 20, "a second main window")
    wait_for(lambda: len([r for r in s.reports() if r.get("kind") == "ready"]) == 2, 20,
             "the second page")
    check(first.poll() is None and second.poll() is None, "an instance ended")
    check(first.pid != second.pid, "one process")


CASES = {
    "startup": (case_startup, {}),
    "commands": (case_commands, {}),
    "window_control": (case_window_control, {}),
    "drag_and_resize": (case_drag_and_resize, {}),
    "refused": (case_refused, {}),
    "open_url": (case_open_url, {}),
    "link_clicks": (case_link_clicks, {}),
    "foreign_origin": (case_foreign_origin, {}),
    "frames": (case_frames, {}),
    "csp": (case_csp, {}),
    "no_display": (case_no_display, {"with_server": False, "wm": False}),
    "builder_failure": (case_builder_failure, {"with_server": False, "wm": False}),
    "no_dev_server": (case_no_dev_server, {"with_server": False}),
    "second_instance": (case_second_instance, {}),
}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--app", "--fake-child", "--dev-server", "--node", "--pages"):
        parser.add_argument(option, required=True)
    parser.add_argument("--failing-app")
    parser.add_argument("--artifacts")
    parser.add_argument("case", choices=sorted(CASES))
    ARGS = parser.parse_args()
    # The app runs in a folder of its own: every path must hold from there.
    for option in ("app", "failing_app", "fake_child", "dev_server", "node", "pages", "artifacts"):
        if getattr(ARGS, option):
            setattr(ARGS, option, os.path.abspath(getattr(ARGS, option)))

    run, options = CASES[ARGS.case]
    started = time.monotonic()
    session = Session(ARGS.case, **options)
    failed = True
    try:
        run(session)
        failed = False
    except Failure as failure:
        print(f"FAILED {ARGS.case}: {failure}")
    except Exception:
        traceback.print_exc()
    finally:
        if failed and session.app is not None and os.path.exists(session.app_stderr):
            with open(session.app_stderr) as errors:
                print("app stderr:\n" + errors.read()[-4000:])
        if failed:
            print("page reports:\n" + "\n".join(json.dumps(r) for r in session.reports()))
        session.stop(keep=failed)
    print(f"{ARGS.case}: {'failed' if failed else 'passed'} in {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
