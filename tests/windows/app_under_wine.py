#!/usr/bin/env python3
"""tessaly-desktop.exe under Wine, on an Xvfb of its own.

    app_under_wine.py --wine LOADER --runner WINE_RUN_SH --app EXE
                      --standin DLL --fake-child EXE CASE

Each case runs in a throwaway Wine prefix of its own, set up on the Xvfb.

CASE is one of:
  missing_runtime  a fresh throwaway prefix with no runtime: the error dialog
                   appears (an X window of Wine's), is dismissed with the
                   keyboard, and the process ends with 101 and its message.
  standin          the stand-in runtime registered where
                   the real one is found: start-up to a navigated window, the
                   window's X facts, page calls through the bridge (the
                   test plays the bridge script, using the secret the shell
                   put into it), refusals, window operations, files dropped
                   (the transport's drag messages, with File objects beside
                   a drop's), new windows,
                   navigations, documents served with the policy, and close.
                   Re-runs itself in a network namespace of its own (unshare)
                   to serve the UI's document on port 1430; where it cannot,
                   only the server-down answer is checked.

  waiting          the development app with nothing on port 1430 (a network
                   namespace of its own, as for standin): the UI's document
                   answered 502 and the window on its own waiting page,
                   served from the app's host name with the policy and no
                   page script; the UI page loaded again once a server
                   answers; the Close link closes the window from the
                   waiting page only.
  engine_runs      the stand-in again, with a fake engine that takes its time:
                   while a scan runs, another Windows program (--probe)
                   finds the window answering and not hung, and the scan's
                   events reach the page; an answer owed to a page that has
                   gone is dropped; a cancel ends the engine and what it
                   started; a scan is answered while a context menu is
                   open (its modal loop runs the tasks); closing the window during a scan removes it at
                   once and ends the app and the engine; and ending the app
                   outright (TerminateProcess) during a scan ends the engine
                   and what it started.
  production       the production app (it carries the sample UI) against the
                   stand-in: it navigates to the app's own host name, whose
                   every request the shell answers from the carried table
                   through its resource filter (types, the policy, 404 for
                   missing files and traversal), and trusts that origin alone.
  installer        the per-user installers (--installer, and
                   --installer-with-node, which carries the fake child as
                   node.exe) each run silently in a throwaway prefix: the
                   executable, the engine bundle (--engine) beside it,
                   node.exe when carried, the uninstaller and the Start-menu
                   shortcut in place and registered; the installed app,
                   started from another working folder, scans with the
                   node.exe and the bundle beside it; the uninstaller, run
                   silently, removes them all again.
  installer_notices
                   the same installers run on the screen, with the stand-in
                   registered as the runtime: a notice box that node.exe is
                   missing when none is beside the app, in the system
                   folders or on PATH; none with node.exe on PATH (WINEPATH)
                   or carried.

The stand-in shows no page and runs no script: what the page's scripts do
with the bridge is the shared code's business (tests/e2e on Linux, and
tests/page-scripts for WebView2's transport).
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
UI_PAGE = "http://localhost:1430/index.html"
TITLE = "Tessaly : Sovereign Code Disinfectant"
# Narrower than the window: it must keep its size, centred, not fitted.
SCREEN = (1280, 1024)
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"


POLICY_HEADER = "Content-Security-Policy: default-src 'self'; script-src 'self'"
OWN_NETWORK = "TESSALY_APP_TEST_OWN_NETWORK"


class DevServer:
    """The UI source's server on the loopback interface, in a network
    namespace of the test's own: a document with a policy of its own."""

    BODY = "<!doctype html><title>ui</title>"

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            body = DevServer.BODY.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Security-Policy", "default-src *")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    def __enter__(self):
        self.server = ThreadingHTTPServer(("127.0.0.1", 1430), DevServer.Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *_):
        self.server.shutdown()
        self.server.server_close()


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, seconds=60.0, interval=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what}")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Xvfb:
    """An X server of our own; the display number is Xvfb's choice."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        check(number, "Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)

    def tool(self, *command):
        """The tool's output; empty when it fails or does not answer in time
        (a busy machine), so that callers that wait for something ask again."""
        try:
            result = subprocess.run(command, env=dict(os.environ, DISPLAY=self.display),
                                    capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            return ""
        return result.stdout if result.returncode == 0 else ""

    def windows_named(self, name):
        pattern = re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", name)
        return self.tool("xdotool", "search", "--onlyvisible", "--name", "^" + pattern + "$").split()

    def drag(self, start, end):
        """Presses the first button at `start`, moves to `end` in steps, releases."""
        self.tool("xdotool", "mousemove", str(start[0]), str(start[1]))
        time.sleep(0.2)
        self.tool("xdotool", "mousedown", "1")
        for step in range(1, 6):
            time.sleep(0.1)
            self.tool("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // 5),
                      str(start[1] + (end[1] - start[1]) * step // 5))
        time.sleep(0.2)
        self.tool("xdotool", "mouseup", "1")

    def geometry(self, window):
        """(x, y, width, height) of `window` on the screen."""
        def read():
            info = self.tool("xwininfo", "-id", window)
            fields = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)", info, re.M))
            keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
            return tuple(int(fields[k]) for k in keys) if len(fields) == len(keys) else None
        return wait_for(f"the geometry of X window {window}", read, seconds=60)


class Wine:
    def __init__(self, args, prefix, display):
        self.args, self.prefix, self.display = args, prefix, display

    def env(self, **extra):
        env = dict(os.environ, WINEPREFIX=self.prefix, TESSALY_TEST_DISPLAY=self.display,
                   WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        env.update(extra)
        return env

    def run(self, *command, timeout=120):
        return subprocess.run([self.args.runner, self.prefix, self.args.wine, *command], env=self.env(),
                              capture_output=True, text=True, timeout=timeout)

    def start_app(self, workdir, stderr_path, program=None, **extra):
        self.stderr = open(stderr_path, "wb")
        return subprocess.Popen([self.args.runner, self.prefix, self.args.wine, program or self.args.app],
                                cwd=workdir,
                                env=self.env(**extra), stdout=subprocess.DEVNULL, stderr=self.stderr,
                                start_new_session=True)


def finish(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise Failure(f"the app did not end within {seconds} s")


# --- missing runtime -----------------------------------------------------------

def fresh_prefix(args, scratch, display):
    """A throwaway prefix whose desktop is the Xvfb's screen (Wine takes the
    monitors from the display its first process sees)."""
    wine = Wine(args, os.path.join(scratch, "prefix"), display)
    boot = wine.run("wineboot", "--init", timeout=300)
    check(boot.returncode == 0, f"wineboot failed: {boot.stderr[-2000:]}")
    wait_until_idle(args, wine)
    return wine


def wait_until_idle(args, wine):
    """Once the last program of a prefix has ended, its desktop process winds
    down; a program started meanwhile can find no desktop and no window
    driver ("The explorer process failed to start"). Waits until the
    prefix's server has ended, so that the next program starts afresh."""
    subprocess.run([wineserver_of(args), "-w"], env=wine.env(), capture_output=True, timeout=120)


def wineserver_of(args):
    return os.path.join(os.path.dirname(args.wine), "wineserver")


def stop_wineserver(args, wine):
    subprocess.run([wineserver_of(args), "-k"],
                   env=wine.env(), capture_output=True, timeout=60)


def case_missing_runtime(args, x, scratch):
    wine = fresh_prefix(args, scratch, x.display)
    stderr_path = os.path.join(scratch, "stderr.txt")
    app = wine.start_app(scratch, stderr_path)
    try:
        dialogs = wait_for("the error dialog", lambda: x.windows_named("Tessaly"), seconds=90)
        check(not x.windows_named(TITLE), "a main window was shown although there is no runtime")
        check(app.poll() is None, "the process ended before the dialog was dismissed")
        x.tool("xdotool", "windowfocus", "--sync", dialogs[0])
        x.tool("xdotool", "key", "--window", dialogs[0], "Return")
        status = finish(app, 60)
    finally:
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
        stop_wineserver(args, wine)
    errors = open(stderr_path, "rb").read().decode("utf-8", "replace")
    check(status == 101, f"exit status {status}, expected 101; stderr: {errors}")
    check("the Microsoft Edge WebView2 runtime could not be found" in errors and DOWNLOAD_PAGE in errors,
          f"standard error does not say that the runtime is missing and where to get it: {errors!r}")


# --- the stand-in runtime ------------------------------------------------------

class Runtime:
    """The stand-in installed as runtime <version> under `root`."""

    def __init__(self, root, standin):
        self.folder = os.path.join(root, "120.0.0.1")
        os.makedirs(os.path.join(self.folder, "EBWebView", "x64"))
        os.makedirs(os.path.join(self.folder, "control", "commands"))
        shutil.copy(standin, os.path.join(self.folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        self.sent = 0

    def log(self):
        path = os.path.join(self.folder, "control", "calls.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as lines:
            return [json.loads(line) for line in lines if line.endswith("\n")]

    def entries(self, key, name):
        return [e for e in self.log() if e.get(key) == name]

    def send(self, command):
        self.sent += 1
        commands = os.path.join(self.folder, "control", "commands")
        staging = os.path.join(commands, f"{self.sent:05d}.tmp")
        with open(staging, "w", encoding="utf-8") as out:
            json.dump(command, out)
        os.rename(staging, os.path.join(commands, f"{self.sent:05d}.json"))

    def wait_for_event(self, name, match=lambda e: True, seconds=30):
        return wait_for(f"the event {name}", lambda: [e for e in self.entries("event", name) if match(e)],
                        seconds=seconds)[-1]


class Page:
    """Plays the bridge script: posts calls the way it does, reads answers."""

    def __init__(self, runtime, secret):
        self.runtime, self.secret, self.call_id = runtime, secret, 0

    def call(self, name, arguments=None, source=UI_PAGE, origin="http://localhost:1430", secret=None):
        wanted = self.post(name, arguments, source, origin, secret)
        return wait_for(f"the answer to {name}", lambda: self.answers(wanted), seconds=60)[0]

    def post(self, name, arguments=None, source=UI_PAGE, origin="http://localhost:1430", secret=None):
        """Posts a call and returns its number without waiting for the answer."""
        self.call_id += 1
        message = {"secret": self.secret if secret is None else secret, "origin": origin, "call": self.call_id,
                   "name": name, "json": json.dumps(arguments if arguments is not None else {})}
        # chrome.webview.postMessage(text) arrives as the JSON of a string.
        self.runtime.send({"op": "web_message", "source": source, "json": json.dumps(json.dumps(message))})
        return self.call_id

    def answers(self, call_id):
        """The answers the page got for call `call_id` so far."""
        found = [json.loads(e["json"]) for e in self.runtime.entries("call", "PostWebMessageAsJson")]
        return [value for value in found if value.get("call") == call_id]

    def events(self, name):
        """The events named `name` the page got so far, in order."""
        found = [json.loads(e["json"]) for e in self.runtime.entries("call", "PostWebMessageAsJson")]
        return [value for value in found if value.get("event") == name]

    def drag(self, kind, position=None, files=(), source=UI_PAGE, origin="http://localhost:1430", secret=None):
        """Posts a drag message as the transport does (no answer comes), a
        drop's files beside it."""
        message = {"drag": kind, "secret": self.secret if secret is None else secret, "origin": origin}
        if secret == "":
            del message["secret"]
        if position is not None:
            message.update(x=position[0], y=position[1])
        text = json.dumps(message, separators=(",", ":"))
        self.runtime.send({"op": "web_message", "source": source, "json": json.dumps(text), "files": list(files)})


def install_fakes(folder, fake_child):
    os.makedirs(folder)
    for name in ("node", "powershell"):
        shutil.copy(fake_child, os.path.join(folder, name + ".exe"))
    files = {"scan.stdout": '{"findings":[]}', "clean.stdout": "cleaned",
             "default.stdout": "C:\\picked\\folder\r\n"}
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)


def registry(wine, value):
    result = wine.run("reg", "add", CLIENT_STATE, "/v", "EBWebView", "/t", "REG_SZ", "/d", value, "/f", "/reg:32")
    check(result.returncode == 0, f"reg add failed: {result.stdout} {result.stderr}")


def ok(answer, what):
    check(answer.get("ok") is True, f"{what}: {answer}")
    return answer.get("value")


def refused(answer, text, what):
    check(answer.get("ok") is False and answer.get("error") == text, f"{what}: {answer}, expected error {text!r}")


class NoWindow(Failure):
    pass


def case_standin(args, x, scratch):
    # Under heavy load Wine has been seen, rarely, to fail the creation of
    # the app's first window in a fresh prefix (CreateWindowExW returns null
    # with no error; Wine logs "The explorer process failed to start"). The
    # app then reports it and ends with 101, as it should; that one outcome
    # is tried once more, in a new prefix, and said so.
    try:
        standin_session(args, x, os.path.join(scratch, "first"))
    except NoWindow as failure:
        print(f"standin: retrying once in a new prefix: {failure}")
        standin_session(args, x, os.path.join(scratch, "second"))


def standin_session(args, x, scratch):
    os.makedirs(scratch)
    wine = fresh_prefix(args, scratch, x.display)
    runtime = Runtime(os.path.join(scratch, "runtime"), args.standin)
    fakes = os.path.join(scratch, "fakes")
    install_fakes(fakes, args.fake_child)
    registry(wine, windows_path(runtime.folder))
    wait_until_idle(args, wine)
    stderr_path = os.path.join(scratch, "stderr.txt")
    app = wine.start_app(scratch, stderr_path, WINEPATH=windows_path(fakes))
    try:
        run_standin_session(x, runtime, app)
        status = finish(app, 60)
        check(status == 0, f"exit status {status} after the window closed, expected 0")
    except Failure as failure:
        errors = open(stderr_path, "rb").read().decode("utf-8", "replace")
        if app.poll() == 101 and re.fullmatch(r'the window "main" could not be created: [^\n]*\n', errors):
            raise NoWindow(errors.strip()) from failure
        sys.stderr.write("app stderr:\n" + open(stderr_path, "rb").read().decode("utf-8", "replace")[-4000:] + "\n")
        sys.stderr.write("stand-in log (last lines):\n" +
                         "\n".join(json.dumps(e) for e in runtime.log()[-40:]) + "\n")
        raise
    finally:
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
        stop_wineserver(args, wine)


def run_standin_session(x, runtime, app):
    def started():
        check(app.poll() is None, f"the app ended with {app.poll()} before it navigated")
        return [e for e in runtime.entries("event", "NavigationStarting") if e["uri"] == UI_PAGE]
    navigated = wait_for("the navigation to the UI page", started, seconds=90)[0]
    check(not navigated["cancelled"], "the UI page's navigation was cancelled")

    # Start-up order: both page scripts confirmed before the navigation.
    names = [e.get("call") or e.get("event") for e in runtime.log()]
    check(names.count("AddScriptToExecuteOnDocumentCreatedCompleted") == 2, f"script completions: {names}")
    last_script = max(i for i, n in enumerate(names) if n == "AddScriptToExecuteOnDocumentCreatedCompleted")
    check(last_script < names.index("Navigate"), f"navigated before both scripts were in place: {names}")
    for handler in ("add_WebMessageReceived", "add_NewWindowRequested", "add_NavigationStarting",
                    "add_WebResourceRequested"):
        check(handler in names and names.index(handler) < names.index("Navigate"), f"{handler} missing: {names}")
    create = runtime.entries("call", "CreateWebViewEnvironmentWithOptionsInternal")
    check(len(create) == 1 and create[0]["user_data_folder"] is None and not create[0]["options"],
          f"environment creation: {create}")
    settings = {e["call"]: e["value"] for e in runtime.log() if e.get("call", "").startswith("put_Is")}
    check(settings.get("put_IsZoomControlEnabled") is False and settings.get("put_IsScriptEnabled") is True,
          f"settings: {settings}")
    check(runtime.entries("call", "put_DefaultBackgroundColor")[-1]["a"] == 0, "the background is not transparent")

    scripts = [e["script"] for e in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated")]
    bridge = [s for s in scripts if "chrome.webview" in s]
    check(len(bridge) == 1, "no bridge script with the web view's transport")
    for script in scripts:
        check(script.startswith('if (window === window.top && location.origin === "http://localhost:1430")'),
              "a page script runs outside the UI's top-level pages")
    secret = re.search(r'const secret = "([0-9a-f]{64})"', bridge[0])
    check(secret, "no launch secret in the bridge script")
    page = Page(runtime, secret.group(1))

    # The window as X sees it: size, centre, minimum, no decorations.
    window = wait_for("the main window", lambda: x.windows_named(TITLE), seconds=30)[0]
    left, top, width, height = x.geometry(window)
    check((width, height) == (1440, 880), f"window size {width}x{height}, expected 1440x880")
    check((left, top) == ((SCREEN[0] - 1440) // 2, (SCREEN[1] - 880) // 2), f"window not centred: at {left},{top}")
    hints = x.tool("xprop", "-id", window, "WM_NORMAL_HINTS")
    check("maximum size" not in hints, f"a maximum size is set: {hints}")
    motif = x.tool("xprop", "-id", window, "_MOTIF_WM_HINTS")
    fields = [int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\d+", motif.split("=", 1)[-1])]
    check(len(fields) >= 3 and fields[0] & 2 and fields[2] == 0, f"the window asks for decorations: {motif}")
    bounds = runtime.entries("call", "put_Bounds")[-1]
    check((bounds["right"] - bounds["left"], bounds["bottom"] - bounds["top"]) == (1430, 870),
          f"web view bounds {bounds}, expected the window less a 5 px resize border")

    # Resizing from the bottom edge (the others are off this narrow screen)
    # with Windows' own sizing loop, down to the minimum size and no further.
    bottom = top + height
    x.drag((600, bottom - 2), (600, bottom + 40))
    wait_for("the window resized from its edge", lambda: x.geometry(window)[3] >= height + 35, seconds=10)
    time.sleep(0.5)
    grown = x.geometry(window)
    check(grown[:3] == (left, top, width) and grown[3] <= height + 45, f"resized from the bottom edge: {grown}")
    last = runtime.entries("call", "put_Bounds")[-1]
    check(last["bottom"] - last["top"] == grown[3] - 10, f"the web view did not follow the resize: {last}")
    x.drag((600, top + grown[3] - 2), (600, 200))
    wait_for("the window at its minimum height", lambda: x.geometry(window)[3] == 820, seconds=10)
    x.drag((600, top + 820 - 2), (600, bottom - 2))
    left, top, width, height = wait_for("the window back at its size",
                                        lambda: x.geometry(window)[3] == 880 and x.geometry(window), seconds=10)
    check(width == 1440, f"resizing the height changed the width to {width}")

    # The program's four commands, through the bridge.
    check(ok(page.call("execute_scan", {"workspacePath": "C:\\work"}), "execute_scan") == '{"findings":[]}',
          "execute_scan did not answer the engine's report")
    check(ok(page.call("execute_clean", {"workspacePath": "C:\\work"}), "execute_clean") == '{"findings":[]}',
          "execute_clean did not answer the scan after cleaning")
    check(ok(page.call("select_folder"), "select_folder") == "C:\\picked\\folder", "select_folder's path")
    telemetry = ok(page.call("get_engine_telemetry"), "get_engine_telemetry")
    check(isinstance(telemetry, dict) and "version" in telemetry, f"telemetry: {telemetry}")
    refused(page.call("execute_scan", {}), "invalid args `workspacePath` for command `execute_scan`: "
            "command execute_scan missing required key workspacePath", "execute_scan without its argument")
    refused(page.call("no_such_command"), "Command no_such_command not found", "an unknown name")

    # Refusals: a foreign page, the right host on another port, a bad secret.
    for source, origin in (("https://example.com/index.html", "https://example.com"),
                           ("http://localhost:1431/index.html", "http://localhost:1430"),
                           ("http://127.0.0.1:1430/index.html", "http://localhost:1430")):
        refused(page.call("get_engine_telemetry", source=source, origin=origin),
                "Command get_engine_telemetry not allowed by ACL", f"a call from {source}")
    refused(page.call("get_engine_telemetry", secret="0" * 64), "Command get_engine_telemetry not allowed by ACL",
            "a call without the launch's secret")

    # Window operations: one the policy refuses, leaving the window as it was,
    # and granted ones that change it.
    refused(page.call("window.set_size", {"value": {"Physical": {"width": 800, "height": 600}}}),
            "Command window.set_size not allowed by ACL", "window.set_size")
    refused(page.call("window.maximize", source="https://example.com/", origin="https://example.com"),
            "Command window.maximize not allowed by ACL", "window.maximize from a foreign page")
    time.sleep(0.5)
    check(x.geometry(window) == (left, top, width, height), "a refused operation changed the window")
    # Window queries as Windows (here Wine) answers them, against what X reports.
    check(ok(page.call("event.listen", {"event": "tessaly://resize", "handler": 7}), "event.listen") == 7,
          "event.listen answers the listener's number")
    check(ok(page.call("window.inner_size"), "window.inner_size") == {"width": width, "height": height},
          "inner size is not the window's size on X")
    check(ok(page.call("window.inner_position"), "window.inner_position") == {"x": left, "y": top},
          "inner position is not the window's place on X")
    check(ok(page.call("window.outer_size"), "window.outer_size") == {"width": width, "height": height},
          "a frameless window's outer size is its inner size")
    check(ok(page.call("window.is_maximized"), "window.is_maximized") is False, "maximized before maximize")
    check(ok(page.call("window.is_resizable"), "window.is_resizable") is True, "not resizable")
    check(ok(page.call("window.title"), "window.title") == TITLE, "the title")
    check(ok(page.call("window.scale_factor"), "window.scale_factor") == 1, "scale factor at 96 DPI")
    monitor = ok(page.call("window.current_monitor"), "window.current_monitor")
    check(monitor["position"] == {"x": 0, "y": 0} and monitor["size"] == {"width": SCREEN[0], "height": SCREEN[1]},
          f"the monitor is not the X screen: {monitor}")
    check(ok(page.call("window.available_monitors"), "window.available_monitors") == [monitor], "the monitors")
    check(ok(page.call("window.monitor_from_point", {"x": SCREEN[0], "y": 0}), "monitor_from_point") is None,
          "a point right of the screen has a monitor")
    x.tool("xdotool", "mousemove", "123", "234")
    check(ok(page.call("window.cursor_position"), "window.cursor_position") == {"x": 123, "y": 234},
          "the cursor is not where xdotool put it")
    check(ok(page.call("window.theme"), "window.theme") in ("light", "dark"), "the theme")
    check(ok(page.call("webview.webview_position"), "webview.webview_position") == {"x": 5, "y": 5},
          "the web view is not inside the resize border")
    check_file_drops(runtime, page, offset={"x": 5, "y": 5})
    # A tray icon: Shell_NotifyIconW adds, changes and deletes it in Wine's
    # notification area (a refusal would be the call's error).
    image = ok(page.call("image.new", {"rgba": [255, 0, 0, 255] * 4, "width": 2, "height": 2}), "image.new")
    tray = ok(page.call("tray.new", {"options": {"id": "main", "icon": image, "tooltip": "Scanner"}}),
              "tray.new")
    check(tray.get("id") == "main" and isinstance(tray.get("rid"), int), f"tray.new's answer: {tray}")
    for name, arguments in (("tray.set_tooltip", {"tooltip": "Scanning"}), ("tray.set_icon", {"icon": None}),
                            ("tray.set_visible", {"visible": False}), ("tray.set_visible", {"visible": True})):
        check(ok(page.call(name, {"rid": tray["rid"], **arguments}), name) is None, f"{name} answers null")
    check(ok(page.call("tray.remove_by_id", {"id": "main"}), "tray.remove_by_id") is True, "the tray icon removed")
    check(ok(page.call("window.maximize"), "window.maximize") is None, "window.maximize answers null")
    wait_for("the maximized window", lambda: x.geometry(window)[2] >= SCREEN[0], seconds=10)
    check(ok(page.call("window.is_maximized"), "window.is_maximized") is True, "not maximized after maximize")

    def resize_events():
        found = []
        for entry in runtime.entries("call", "PostWebMessageAsJson"):
            value = json.loads(entry["json"])
            if value.get("event") == "tessaly://resize":
                found.append(value)
        return found
    last = wait_for("a resize event to the page", resize_events, seconds=10)[-1]
    check(last["listeners"] == [7] and last["payload"]["width"] >= SCREEN[0] - 20,
          f"the resize event: {last}")
    ok(page.call("window.toggle_maximize"), "window.toggle_maximize")
    wait_for("the restored window", lambda: x.geometry(window) == (left, top, width, height), seconds=10)
    refused(page.call("window.start_dragging"), "no mouse button is held down on the window",
            "window.start_dragging with no button held")

    # New windows, navigations away from the page, the UI's documents.
    runtime.send({"op": "new_window", "uri": "https://example.com/"})
    request = runtime.wait_for_event("NewWindowRequested")
    check(request["handled"] and not request["new_window_set"], f"a new window was allowed: {request}")
    for uri, cancelled in (("file:///C:/dropped.html", True), ("FILE:///C:/dropped.txt", True),
                           ("http://localhost:1430/other.html", False)):
        runtime.send({"op": "navigation", "uri": uri})
        event = runtime.wait_for_event("NavigationStarting", lambda e, u=uri: e["uri"] == u)
        check(event["cancelled"] == cancelled, f"navigation to {uri}: {event}")
    runtime.send({"op": "web_resource", "uri": "https://example.com/index.html"})
    check(not runtime.wait_for_event("WebResourceRequested")["filtered"], "a foreign document was filtered")
    # The UI's documents are served by the shell with the policy: when the
    # development server is down, as a 502 that still carries it; when it is
    # up, its document with the server's own policy header replaced.
    runtime.send({"op": "web_resource", "uri": UI_PAGE})
    served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == UI_PAGE)
    check(served["filtered"] and served["response"] is not None, f"the UI's document was not served: {served}")
    check(served["response"]["status"] == 502 and POLICY_HEADER in served["response"]["headers"],
          f"the document answered without a server: {served['response']}")
    # ... and a page of ours saying which step failed, with the system's code.
    failure = runtime.entries("call", "CreateWebResourceResponse")[-1].get("content") or ""
    check(f"loading {UI_PAGE} failed: " in failure and "(os error " in failure,
          f"the document without a server: {failure!r}")
    if os.environ.get(OWN_NETWORK) == "1":
        with DevServer():
            runtime.send({"op": "web_resource", "uri": UI_PAGE + "?from=server"})
            served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"].endswith("?from=server"))
            check(served["response"] is not None and served["response"]["status"] == 200,
                  f"the document from the development server: {served}")
            headers = served["response"]["headers"]
            check(POLICY_HEADER in headers and "default-src *" not in headers and "text/html" in headers,
                  f"the document's headers: {headers!r}")
            created = runtime.entries("call", "CreateWebResourceResponse")[-1]
            check(created.get("content") == DevServer.BODY, f"the document's body: {created}")
    else:
        print("standin: no network namespace of its own: documents checked without a server only")

    # Dragging: the page asks while the button is held, Windows moves the window.
    check(ok(page.call("event.listen", {"event": "tessaly://move", "handler": 8}), "event.listen") == 8,
          "event.listen for moves")
    x.tool("xdotool", "mousemove", "400", "300")
    time.sleep(0.2)
    x.tool("xdotool", "mousedown", "1")
    try:
        check(ok(page.call("window.start_dragging"), "window.start_dragging") is None, "start_dragging answers null")
        for step in range(1, 6):
            time.sleep(0.1)
            x.tool("xdotool", "mousemove", str(400 + 10 * step), str(300 + 6 * step))
        time.sleep(0.2)
    finally:
        x.tool("xdotool", "mouseup", "1")
    wait_for("the dragged window", lambda: x.geometry(window) == (left + 50, top + 30, width, height), seconds=10)
    def move_events():
        found = [json.loads(e["json"]) for e in runtime.entries("call", "PostWebMessageAsJson")]
        return [m for m in found if m.get("event") == "tessaly://move"]
    moved = wait_for("a move event to the page", move_events, seconds=10)[-1]
    check(moved["listeners"] == [8] and moved["payload"] == {"x": left + 50, "y": top + 30},
          f"the move event: {moved}")

    # Closing the last window ends the process (the caller checks 0).
    check(ok(page.call("window.close"), "window.close") is None, "window.close answers null")
    wait_for("the end of the process", lambda: app.poll() is not None, seconds=30)
    check(runtime.entries("call", "Close"), "the web view was not closed with its window")


def check_file_drops(runtime, page, offset):
    """Files dragged onto the web view: the drag messages of the bridge
    script's transport (played here) become the window events, positions
    moved by the web view's offset, a drop's paths read from the File objects
    beside its message; messages that fail the bridge's checks change nothing."""
    kinds = ("enter", "over", "drop", "leave")
    for handler, kind in enumerate(kinds, start=11):
        ok(page.call("event.listen", {"event": f"tessaly://drag-{kind}", "handler": handler}), "event.listen")
    listener = dict(zip(kinds, range(11, 15)))
    at = lambda x, y: {"position": {"x": x + offset["x"], "y": y + offset["y"]}}
    folder, file = "C:\\work\\repo", "C:\\work\\notes d\u00e9j\u00e0.txt"
    foreign = "https://example.com"
    cases = (  # what, the message, the event it stands for (None: none)
        ("enter", lambda: page.drag("enter", (15, 30)), ("enter", at(15, 30))),
        ("over", lambda: page.drag("over", (16, 31)), ("over", at(16, 31))),
        ("leave", lambda: page.drag("leave"), ("leave", None)),
        ("a foreign script origin", lambda: page.drag("drop", (1, 1), [folder], origin=foreign), None),
        ("a foreign page", lambda: page.drag("drop", (1, 1), [folder], source=foreign + "/", origin=foreign), None),
        ("another secret", lambda: page.drag("enter", (1, 1), secret="0" * 64), None),
        ("no secret", lambda: page.drag("drop", (1, 1), [folder], secret=""), None),
        ("an unknown kind", lambda: page.drag("hover", (1, 1)), None),
        ("a drop of a folder, a file and an object that is none",
         lambda: page.drag("drop", (100, 200), [folder, None, file]),
         ("drop", {"paths": [folder, file], **at(100, 200)})),
    )
    expected = []
    for what, send, event in cases:
        send()
        if event is not None:
            kind, payload = event
            expected.append({"event": f"tessaly://drag-{kind}", "listeners": [listener[kind]], "payload": payload})

    def drag_events():
        found = [json.loads(e["json"]) for e in runtime.entries("call", "PostWebMessageAsJson")]
        found = [m for m in found if str(m.get("event", "")).startswith("tessaly://drag-")]
        return found if len(found) >= len(expected) else None
    # Commands run in order: once the last event is there, every message has been handled.
    check(wait_for("the drag events", drag_events, seconds=30) == expected,
          f"drag events: {drag_events()}, expected {expected}")
    check(len(runtime.entries("call", "get_AdditionalObjects")) == 1,
          "the files of a drag message that failed the checks were read")


# --- a development build that waits for its web UI -----------------------------

WAITING_PAGE = "https://tessaly.localhost/__tessaly/waiting"
CLOSE_URL = "https://tessaly.localhost/__tessaly/close"


def case_waiting(args, x, scratch):
    wine = fresh_prefix(args, scratch, x.display)
    runtime = Runtime(os.path.join(scratch, "runtime"), args.standin)
    registry(wine, windows_path(runtime.folder))
    wait_until_idle(args, wine)
    stderr_path = os.path.join(scratch, "stderr.txt")
    app = wine.start_app(scratch, stderr_path)
    try:
        def navigations(uri):
            check(app.poll() is None, f"the app ended with {app.poll()}")
            return [e for e in runtime.entries("event", "NavigationStarting") if e["uri"] == uri]
        wait_for("the navigation to the UI page", lambda: navigations(UI_PAGE), seconds=90)

        # No server: the UI's document is answered 502, and the window goes
        # to its own waiting page.
        runtime.send({"op": "web_resource", "uri": UI_PAGE})
        served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == UI_PAGE)
        check(served["response"]["status"] == 502, f"the UI's document without a server: {served}")
        waiting = wait_for("the navigation to the waiting page", lambda: navigations(WAITING_PAGE), seconds=20)
        check(not waiting[0]["cancelled"], f"the waiting page's navigation was cancelled: {waiting}")
        runtime.send({"op": "web_resource", "uri": WAITING_PAGE})
        served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == WAITING_PAGE)
        content = runtime.entries("call", "CreateWebResourceResponse")[-1].get("content") or ""
        check(served["filtered"] and served["response"]["status"] == 200 and
              POLICY_HEADER in served["response"]["headers"], f"the waiting page's answer: {served}")
        check("does not answer yet" in content and "http://localhost:1430/" in content and "<script" not in content,
              f"the waiting page: {content!r}")
        # The page scripts run only on the UI's origin, never on the app's own.
        for entry in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated"):
            check(entry["script"].startswith('if (window === window.top && location.origin === "http://localhost:1430")'),
                  "a page script runs outside the UI's top-level pages")
        # A page cannot take the window to the waiting page on its own.
        runtime.send({"op": "navigation", "uri": WAITING_PAGE})
        check(wait_for("a page's navigation to the waiting page", lambda: navigations(WAITING_PAGE)[1:],
                       seconds=20)[0]["cancelled"], "a page navigated to the waiting page")

        # The server comes up: the window loads the UI page again by itself.
        with DevServer():
            wait_for("the UI page once its server answers", lambda: navigations(UI_PAGE)[1:], seconds=20)
        # Closing from the waiting page only: with the UI shown, its URL does nothing.
        runtime.send({"op": "navigation", "uri": CLOSE_URL})
        check(wait_for("the close URL", lambda: navigations(CLOSE_URL), seconds=20)[0]["cancelled"],
              "the close URL was navigated to")
        time.sleep(1)
        check(app.poll() is None, "the window closed from the UI page")

        # The server goes again: the waiting page, and its Close link ends the app.
        runtime.send({"op": "web_resource", "uri": UI_PAGE})
        wait_for("the waiting page again", lambda: navigations(WAITING_PAGE)[2:], seconds=20)
        runtime.send({"op": "navigation", "uri": CLOSE_URL})
        status = finish(app, 60)
        check(status == 0, f"exit status {status} after Close, expected 0")
    except Failure:
        sys.stderr.write("app stderr:\n" + open(stderr_path, "rb").read().decode("utf-8", "replace")[-4000:] + "\n")
        sys.stderr.write("stand-in log (last lines):\n" +
                         "\n".join(json.dumps(e) for e in runtime.log()[-40:]) + "\n")
        raise
    finally:
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
        stop_wineserver(args, wine)


# --- engine runs ------------------------------------------------------------------

ENGINE_RUN_EVENT = "tessaly://engine-run"
REPORT = '{"findings":[]}'


def case_engine_runs(args, x, scratch):
    check(args.probe, "the engine_runs case needs --probe")
    try:
        engine_runs_session(args, x, os.path.join(scratch, "first"))
    except NoWindow as failure:
        print(f"engine_runs: retrying once in a new prefix: {failure}")
        engine_runs_session(args, x, os.path.join(scratch, "second"))


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.endswith("\n")]


class StandinApp:
    """The app started against a stand-in runtime of its own, navigated to
    the UI page, with the page played through the bridge."""

    def __init__(self, args, wine, scratch, name, fakes):
        self.args, self.wine = args, wine
        self.runtime = Runtime(os.path.join(scratch, name), args.standin)
        registry(wine, windows_path(self.runtime.folder))
        wait_until_idle(args, wine)
        self.stderr_path = os.path.join(scratch, f"{name}-stderr.txt")
        self.process = wine.start_app(scratch, self.stderr_path, WINEPATH=windows_path(fakes))

    def start(self):
        def started():
            check(self.process.poll() is None, f"the app ended with {self.process.poll()} before it navigated")
            return [e for e in self.runtime.entries("event", "NavigationStarting") if e["uri"] == UI_PAGE]
        wait_for("the navigation to the UI page", started, seconds=90)
        scripts = [e["script"] for e in self.runtime.entries("call", "AddScriptToExecuteOnDocumentCreated")]
        secret = re.search(r'const secret = "([0-9a-f]{64})"', "".join(scripts))
        check(secret, "no launch secret in the bridge script")
        self.page = Page(self.runtime, secret.group(1))
        ok(self.page.call("event.listen", {"event": ENGINE_RUN_EVENT, "handler": 21}), "event.listen")
        return self.page

    def probe(self, *arguments, timeout=120):
        result = self.wine.run(self.args.probe, *arguments, timeout=timeout)
        check(result.returncode == 0, f"the probe {arguments} failed with {result.returncode}: {result.stdout}")
        return json.loads(result.stdout)

    def report_failure(self):
        sys.stderr.write("app stderr:\n" + open(self.stderr_path, "rb").read().decode("utf-8", "replace")[-4000:] +
                         "\n")
        sys.stderr.write("stand-in log (last lines):\n" +
                         "\n".join(json.dumps(e) for e in self.runtime.log()[-40:]) + "\n")

    def no_window(self):
        errors = open(self.stderr_path, "rb").read().decode("utf-8", "replace")
        return self.process.poll() == 101 and re.fullmatch(r'the window "main" could not be created: [^\n]*\n', errors)


def engine_states(page):
    return [(e["payload"]["phase"], e["payload"]["state"]) for e in page.events(ENGINE_RUN_EVENT)]


def engine_runs_session(args, x, scratch):
    os.makedirs(scratch)
    wine = fresh_prefix(args, scratch, x.display)
    try:
        engine_runs_in(args, x, scratch, wine)
    finally:
        stop_wineserver(args, wine)


def engine_runs_in(args, x, scratch, wine):
    fakes = os.path.join(scratch, "fakes")
    install_fakes(fakes, args.fake_child)
    node_pids = os.path.join(fakes, "node.pids")

    # While a scan runs: the window answers another program, the page
    # follows the run, and the report comes whole at its end.
    write_text(os.path.join(fakes, "scan.sleep"), "8000")
    app = StandinApp(args, wine, scratch, "first", fakes)
    try:
        page = app.start()
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        wait_for("the scan's start event", lambda: ("scan", "started") in engine_states(page), seconds=30)
        found = app.probe("responsive", TITLE, "3000")
        check(not page.answers(scan), "the scan ended before the probe did: the probe saw no engine run")
        check(found["probes"] >= 8 and found["unanswered"] == 0 and found["hung"] == 0,
              f"the window did not answer another program during a scan: {found}")
        answer = wait_for("the scan's answer", lambda: page.answers(scan), seconds=60)[0]
        check(ok(answer, "execute_scan") == REPORT, f"the scan's report: {answer}")
        # Silence too is reported while the engine runs.
        states = engine_states(page)
        check(states[0] == ("scan", "started") and ("scan", "running") in states and states[-1] == ("scan", "ended"),
              f"engine-run events: {states}")

        # An answer owed to a page that has gone is dropped: the next page
        # numbers its calls afresh, and would take it for one of its own.
        os.remove(node_pids)
        write_text(os.path.join(fakes, "scan.sleep"), "3000")
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        engine = wait_for("the engine", lambda: read_lines(node_pids), seconds=30)
        runtime = app.runtime
        runtime.send({"op": "navigation", "uri": UI_PAGE})
        wait_for("the navigation", lambda: len([e for e in runtime.entries("event", "NavigationStarting")
                                                 if e["uri"] == UI_PAGE]) == 2, seconds=30)
        check(all(app.probe("ended", "20000", *engine).values()), "the engine did not end")
        time.sleep(2)
        check(not page.answers(scan), f"the answer to the page that went reached the next: {page.answers(scan)}")
        check(isinstance(ok(page.call("get_engine_telemetry"), "telemetry"), dict), "no telemetry after navigation")

        # A cancel ends the scan's engine and what the engine started; the
        # call answers that it was cancelled.
        os.remove(node_pids)
        write_text(os.path.join(fakes, "scan.sleep"), "60000")
        write_text(os.path.join(fakes, "scan.grandchild"), "60000")
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        pids = wait_for("the engine and its own child", lambda: len(read_lines(node_pids)) == 2 and
                        read_lines(node_pids), seconds=30)
        check(ok(page.call("cancel_engine_run"), "cancel_engine_run") is True, "cancel_engine_run found no run")
        refused(wait_for("the cancelled scan's answer", lambda: page.answers(scan), seconds=30)[0],
                "Scan error: cancelled", "the cancelled scan")
        ended = app.probe("ended", "10000", *pids)
        check(all(ended.values()), f"the engine or its child outlived the cancel: {ended}")

        # A menu's modal loop runs what the worker hands the UI thread: a
        # scan's answer arrives while a context menu stays open.
        os.remove(os.path.join(fakes, "scan.grandchild"))
        write_text(os.path.join(fakes, "scan.sleep"), "2000")
        item = ok(page.call("menu.new", {"kind": "MenuItem", "options": {"id": "first", "text": "First"}}), "menu.new")
        menu = ok(page.call("menu.new", {"kind": "Menu", "options": {"items": [item["rid"]]}}), "menu.new")
        ok(page.call("menu.popup", {"rid": menu["rid"], "at": {"x": 100, "y": 120}}), "menu.popup")
        wait_for("the context menu", lambda: app.probe("menu", TITLE)["open"], seconds=30)
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        answer = wait_for("the scan's answer with the menu open", lambda: page.answers(scan), seconds=30)[0]
        check(ok(answer, "execute_scan") == REPORT, f"the scan's report: {answer}")
        check(app.probe("menu", TITLE)["open"], "the menu closed before the scan's answer came")
        x.tool("xdotool", "key", "Escape")
        wait_for("the menu to close", lambda: not app.probe("menu", TITLE)["open"], seconds=30)
        write_text(os.path.join(fakes, "scan.sleep"), "60000")
        write_text(os.path.join(fakes, "scan.grandchild"), "60000")

        # Closing the window during a scan: the window goes at once, the
        # engine is ended and the app ends by itself.
        os.remove(node_pids)
        page.post("execute_scan", {"workspacePath": "C:\\work"})
        wait_for("the engine and its own child", lambda: len(read_lines(node_pids)) == 2, seconds=30)
        check(ok(page.call("window.close"), "window.close") is None, "window.close answers null")
        wait_for("the window to go", lambda: not x.windows_named(TITLE), seconds=10)
        # Well before the engine's minute is over.
        status = finish(app.process, 30)
        check(status == 0, f"exit status {status} after the window closed during a scan, expected 0")
        ended = app.probe("ended", "10000", *read_lines(node_pids))
        check(all(ended.values()), f"the engine outlived the app: {ended}")
    except Failure as failure:
        if app.no_window():
            raise NoWindow(str(failure)) from failure
        app.report_failure()
        raise
    finally:
        if app.process.poll() is None:
            os.killpg(app.process.pid, signal.SIGKILL)
    wait_until_idle(args, wine)

    # Ending the app outright during a scan whose engine started a program
    # of its own: both go with it.
    os.remove(node_pids)
    app = StandinApp(args, wine, scratch, "second", fakes)
    try:
        page = app.start()
        page.post("execute_scan", {"workspacePath": "C:\\work"})
        pids = wait_for("the engine and its own child", lambda: len(read_lines(node_pids)) == 2 and
                        read_lines(node_pids), seconds=30)
        check(not any(app.probe("ended", "0", *pids).values()), f"the engine or its child did not run: {pids}")
        app.probe("kill", TITLE)
        finish(app.process, 30)
        ended = app.probe("ended", "10000", *pids)
        check(all(ended.values()), f"the engine or its child outlived the app: {ended}")
    except Failure:
        app.report_failure()
        raise
    finally:
        if app.process.poll() is None:
            os.killpg(app.process.pid, signal.SIGKILL)


# --- the production app and its installer ----------------------------------------

CARRIED_ORIGIN = "https://tessaly.localhost"
CSP = ("Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: blob:; connect-src 'self'")
SAMPLE_UI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sample-ui")


def case_production(args, x, scratch):
    wine = fresh_prefix(args, scratch, x.display)
    runtime = Runtime(os.path.join(scratch, "runtime"), args.standin)
    fakes = os.path.join(scratch, "fakes")
    install_fakes(fakes, args.fake_child)
    registry(wine, windows_path(runtime.folder))
    wait_until_idle(args, wine)
    stderr_path = os.path.join(scratch, "stderr.txt")
    app = wine.start_app(scratch, stderr_path, WINEPATH=windows_path(fakes))
    try:
        page_url = CARRIED_ORIGIN + "/index.html"

        def started():
            check(app.poll() is None, f"the app ended with {app.poll()} before it navigated")
            return [e for e in runtime.entries("event", "NavigationStarting") if e["uri"] == page_url]
        wait_for("the navigation to the carried page", started, seconds=90)
        filters = runtime.entries("call", "AddWebResourceRequestedFilter")
        check([(f["uri"], f["context"]) for f in filters] == [(CARRIED_ORIGIN + "/*", 0)],
              f"resource filters: {filters} (expected the app's host, every kind of resource)")
        scripts = [e["script"] for e in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated")]
        for script in scripts:
            check(script.startswith(f'if (window === window.top && location.origin === "{CARRIED_ORIGIN}")'),
                  "a page script runs outside the carried UI's top-level pages")
        secret = re.search(r'const secret = "([0-9a-f]{64})"', "".join(scripts))
        check(secret, "no launch secret in the bridge script")

        def served(path):
            uri = CARRIED_ORIGIN + path
            runtime.send({"op": "web_resource", "uri": uri})
            event = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == uri)
            check(event["filtered"] and event["response"] is not None, f"{path} was not answered: {event}")
            created = runtime.entries("call", "CreateWebResourceResponse")[-1]
            return event["response"]["status"], event["response"]["headers"], created.get("content")

        with open(os.path.join(SAMPLE_UI, "index.html"), encoding="utf-8") as page_file:
            index = page_file.read()
        status, headers, content = served("/index.html")
        check(status == 200 and content == index, f"/index.html: {status}, {len(content or '')} characters")
        check(CSP in headers and "Content-Type: text/html; charset=utf-8" in headers, f"headers: {headers!r}")
        status, headers, _ = served("/app.js")
        check(status == 200 and "Content-Type: text/javascript; charset=utf-8" in headers, f"/app.js: {headers!r}")
        # ... and no waiting page: a production build never shows one.
        for path in ("/missing.js", "/..%2findex.html", "/%5c..%5cindex.html", "/index.html%00",
                     "/__tessaly/waiting"):
            status, headers, content = served(path)
            check(status == 404 and CSP in headers and not content, f"{path}: {status} {headers!r}")

        page = Page(runtime, secret.group(1))
        ok(page.call("get_engine_telemetry", source=page_url, origin=CARRIED_ORIGIN), "telemetry from the carried page")
        check(ok(page.call("execute_scan", {"workspacePath": "C:\\work"}, source=page_url, origin=CARRIED_ORIGIN),
                 "execute_scan") == '{"findings":[]}', "execute_scan from the carried page")
        # The development server's origin is trusted with nothing here.
        refused(page.call("get_engine_telemetry"), "Command get_engine_telemetry not allowed by ACL",
                "a call from the development server's page")
        check(ok(page.call("window.close", source=page_url, origin=CARRIED_ORIGIN), "window.close") is None,
              "window.close answers null")
        status = finish(app, 60)
        check(status == 0, f"exit status {status} after the window closed, expected 0")
    except Failure:
        sys.stderr.write("app stderr:\n" + open(stderr_path, "rb").read().decode("utf-8", "replace")[-4000:] + "\n")
        sys.stderr.write("stand-in log (last lines):\n" +
                         "\n".join(json.dumps(e) for e in runtime.log()[-30:]) + "\n")
        raise
    finally:
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
        stop_wineserver(args, wine)


UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tessaly-desktop"


def case_installer(args, x, scratch):
    for installer, carried_node in ((args.installer, False), (args.installer_with_node, True)):
        folder = os.path.join(scratch, "with-node" if carried_node else "without-node")
        os.makedirs(folder)
        install_and_remove(args, x, folder, installer, carried_node)


def install_and_remove(args, x, scratch, installer, carried_node):
    """Installs silently into a fresh prefix, checks what is in place (the
    engine beside the executable, node.exe when the installer carries one),
    and with node.exe starts the installed app from another working folder
    and scans through it; then uninstalls silently."""
    wine = fresh_prefix(args, scratch, x.display)
    users = os.path.join(wine.prefix, "drive_c", "users")
    user = next(name for name in os.listdir(users) if name not in ("Public", "public"))
    home = os.path.join(users, user)
    folder = os.path.join(home, "AppData", "Local", "Programs", "Tessaly")
    windows_folder = f"C:\\users\\{user}\\AppData\\Local\\Programs\\Tessaly"
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Tessaly.lnk")
    what = "with node.exe" if carried_node else "without node.exe"
    try:
        result = wine.run(installer, "/S", timeout=300)
        check(result.returncode == 0, f"the installer {what} ended with {result.returncode}: {result.stderr[-2000:]}")
        wait_until_idle(args, wine)
        exe = os.path.join(folder, "tessaly-desktop.exe")
        check(os.path.isfile(exe), f"no {exe}")
        for installed, built in ((exe, args.app), (os.path.join(folder, "tessaly.bundle.cjs"), args.engine)) + \
                ((os.path.join(folder, "node.exe"), args.fake_child),) * carried_node:
            with open(installed, "rb") as one, open(built, "rb") as other:
                check(one.read() == other.read(), f"the installed {installed} is not {built}")
        check(os.path.isfile(os.path.join(folder, "uninstall.exe")), "no uninstaller")
        check(os.path.isfile(shortcut), f"no Start-menu shortcut {shortcut}")
        expected = ["tessaly-desktop.exe", "tessaly.bundle.cjs", "uninstall.exe"] + ["node.exe"] * carried_node
        check(sorted(os.listdir(folder)) == sorted(expected), f"installed files {what}: {os.listdir(folder)}")
        query = wine.run("reg", "query", UNINSTALL_KEY, "/v", "UninstallString")
        check(query.returncode == 0 and "uninstall.exe" in query.stdout, f"uninstall entry: {query.stdout!r}")
        if carried_node:
            scan_with_installed_app(args, wine, scratch, folder, windows_folder)

        # The uninstaller copies itself away and runs from there: wait for it.
        result = wine.run(f"{windows_folder}\\uninstall.exe", "/S")
        check(result.returncode == 0, f"the uninstaller ended with {result.returncode}")
        wait_until_idle(args, wine)
        wait_for("the uninstaller to finish", lambda: not os.path.exists(folder), seconds=60)
        check(not os.path.exists(shortcut), "the shortcut is still there")
        query = wine.run("reg", "query", UNINSTALL_KEY)
        check(query.returncode != 0, f"the uninstall entry is still there: {query.stdout!r}")
    finally:
        stop_wineserver(args, wine)


def scan_with_installed_app(args, wine, scratch, folder, windows_folder):
    """The installed app, started from a working folder of its own with no
    node.exe on PATH, scans with the node.exe and the bundle beside it."""
    runtime = Runtime(os.path.join(scratch, "runtime"), args.standin)
    registry(wine, windows_path(runtime.folder))
    # What the carried node.exe (the fake child) answers; it reads this
    # beside itself, and records its runs there.
    fake_files = {"scan.stdout": '{"findings":[]}'}
    for name, text in fake_files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)
    wait_until_idle(args, wine)
    workdir = os.path.join(scratch, "elsewhere")
    os.makedirs(workdir)
    stderr_path = os.path.join(scratch, "stderr.txt")
    app = wine.start_app(workdir, stderr_path, program=f"{windows_folder}\\tessaly-desktop.exe")
    try:
        page_url = CARRIED_ORIGIN + "/index.html"

        def started():
            check(app.poll() is None, f"the installed app ended with {app.poll()} before it navigated")
            return [e for e in runtime.entries("event", "NavigationStarting") if e["uri"] == page_url]
        wait_for("the installed app's navigation to its carried page", started, seconds=90)
        scripts = "".join(e["script"] for e in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated"))
        secret = re.search(r'const secret = "([0-9a-f]{64})"', scripts)
        check(secret, "no launch secret in the bridge script")
        page = Page(runtime, secret.group(1))
        answer = page.call("execute_scan", {"workspacePath": "C:\\work"}, source=page_url, origin=CARRIED_ORIGIN)
        check(ok(answer, "execute_scan") == '{"findings":[]}', f"execute_scan from the installed app: {answer}")
        with open(os.path.join(folder, "node.log"), encoding="utf-8") as log:
            runs = [json.loads(line) for line in log if line.strip()]
        bundle = f"{windows_folder}\\tessaly.bundle.cjs"
        check([[run[0].lower()] + run[1:] for run in runs] == [[bundle.lower(), "scan", "C:\\work", "--json"]],
              f"the carried node.exe's runs: {runs}, expected the bundle {bundle}")
        ok(page.call("window.close", source=page_url, origin=CARRIED_ORIGIN), "window.close")
        status = finish(app, 60)
        check(status == 0, f"exit status {status} after the window closed, expected 0")
    except Failure:
        sys.stderr.write("app stderr:\n" + open(stderr_path, "rb").read().decode("utf-8", "replace")[-4000:] + "\n")
        raise
    finally:
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
    wait_until_idle(args, wine)
    # Only what the installer put there is left for the uninstaller: the
    # fake's answers and what it wrote of its runs go.
    installed = {"tessaly-desktop.exe", "tessaly.bundle.cjs", "node.exe", "uninstall.exe"}
    for name in set(os.listdir(folder)) - installed:
        os.remove(os.path.join(folder, name))


CAPTION = "Tessaly 0.2.0 Setup"


def case_installer_notices(args, x, scratch):
    """The installers run as a user runs them, on the screen, with the
    stand-in registered as the WebView2 runtime so that only node.exe can be
    missing: a notice box when no node.exe is where the app will look; none
    when one is on PATH, or carried beside the app."""
    wine = fresh_prefix(args, scratch, x.display)
    runtime = Runtime(os.path.join(scratch, "runtime"), args.standin)
    registry(wine, windows_path(runtime.folder))
    fakes = os.path.join(scratch, "fakes")
    install_fakes(fakes, args.fake_child)
    wait_until_idle(args, wine)
    try:
        for installer, extra, notice, what in (
                (args.installer, {}, True, "no node.exe anywhere"),
                (args.installer, {"WINEPATH": windows_path(fakes)}, False, "node.exe on PATH"),
                (args.installer_with_node, {}, False, "node.exe carried")):
            install_on_screen(args, x, wine, installer, extra, notice, what)
    finally:
        stop_wineserver(args, wine)


def install_on_screen(args, x, wine, installer, extra, notice, what):
    process = subprocess.Popen([args.runner, wine.prefix, args.wine, installer], env=wine.env(**extra),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        def press_return(window):
            x.tool("xdotool", "windowfocus", "--sync", window)
            x.tool("xdotool", "key", "--window", window, "Return")
        press_return(wait_for("the installer's folder page",
                              lambda: x.windows_named(f"{CAPTION}: Installation Folder"), seconds=120)[0])
        # A notice box stops the installation until it is dismissed: it comes
        # before the end, or not at all.
        boxes, completed = wait_for("a notice or the end of the installation",
                                    lambda: (lambda b, c: (b, c) if b or c else None)(
                                        x.windows_named(CAPTION), x.windows_named(f"{CAPTION}: Completed")),
                                    seconds=120)
        check(bool(boxes) == notice, f"{what}: notice boxes {boxes}, expected {'one' if notice else 'none'}")
        if boxes:
            press_return(boxes[0])
            completed = wait_for("the end of the installation",
                                 lambda: x.windows_named(f"{CAPTION}: Completed"), seconds=120)
        press_return(completed[0])
        status = finish(process, 60)
        check(status == 0, f"{what}: the installer ended with {status}")
        wait_until_idle(args, wine)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)


def main():
    parser = argparse.ArgumentParser()
    for option in ("wine", "runner", "app", "standin", "fake_child"):
        parser.add_argument("--" + option.replace("_", "-"), required=True)
    parser.add_argument("--installer")
    parser.add_argument("--installer-with-node")
    parser.add_argument("--engine")
    parser.add_argument("--probe")
    parser.add_argument("case", choices=["missing_runtime", "standin", "engine_runs", "waiting", "production",
                                         "installer", "installer_notices"])
    args = parser.parse_args()
    if args.case in ("standin", "waiting") and os.environ.get(OWN_NETWORK) is None:
        # Port 1430 is the machine's: the server runs in a network of our own.
        probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
        if probe.returncode == 0:
            return subprocess.run(["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                                   sys.executable, *sys.argv], env=dict(os.environ, **{OWN_NETWORK: "1"})).returncode
        os.environ[OWN_NETWORK] = "0"
    for option in ("runner", "app", "standin", "fake_child", "installer", "installer_with_node", "engine",
                   "probe"):
        if getattr(args, option):
            setattr(args, option, os.path.abspath(getattr(args, option)))
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="tessaly-app-")
    failed = True
    try:
        with Xvfb() as x:
            {"missing_runtime": case_missing_runtime, "standin": case_standin, "engine_runs": case_engine_runs,
             "waiting": case_waiting, "production": case_production, "installer": case_installer,
             "installer_notices": case_installer_notices}[args.case](args, x, scratch)
        failed = False
    except Failure as failure:
        print(f"FAILED {args.case}: {failure}")
    finally:
        print(f"{args.case}: {'failed' if failed else 'passed'} in {time.monotonic() - started:.1f} s")
        if failed:
            print(f"kept {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
