"""Everything one case runs against, in a temporary folder of its own: a
virtual screen, the dev server on localhost:1430 serving the test pages with
the case's scenario, fake `node` and `zenity` programs first on PATH, a
default handler for links that records what it was asked to open, and the
app. The page reports through the dev server's /__report; the case steps the
page on by writing step files the page polls for."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from .checks import Failure, wait_for
from .processes import first_line, spawn, stop
from .screen import Screen

TITLE = "Tessaly : Sovereign Code Disinfectant"
PORT = 1430
# How long a dev server waits for a port that something else still holds.
PORT_WAIT = 60

LINK_TYPES = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
              "x-scheme-handler/tel", "inode/directory"]


class Session:
    """start() brings up the screen and the dev server; stop() ends every
    process the session started."""

    def __init__(self, name, tools, with_server=True, window_manager=True, compositor=False,
                 production=False, session_bus=False, server_at_start=True):
        self.name = name
        # A production app carries the pages: no dev server serves them, and
        # the page reports and waits through the test app's commands.
        self.production = production
        self.tools = tools
        self.with_server = with_server
        self.server_at_start = server_at_start
        self.window_manager = window_manager
        self.compositor = compositor
        self.session_bus = session_bus
        self.bus_address = None
        self.dir = tempfile.mkdtemp(prefix=f"tessaly-e2e-{name}-")
        self.processes = []
        self.app = None
        self.app_stderr = None
        self.root = os.path.join(self.dir, "root")
        self.report_file = os.path.join(self.dir, "report.jsonl")
        self.opened_log = os.path.join(self.dir, "opened.log")
        self.bin = os.path.join(self.dir, "bin")
        self.work = os.path.join(self.dir, "work")
        for folder in (self.root, self.bin, self.work):
            os.makedirs(folder)
        self._fake_programs()
        self._default_handlers()

    def start(self):
        self.screen = Screen(self.tools.virtual_display, os.path.join(self.dir, "screen.log"),
                             self.window_manager, self.processes, self.compositor)
        if self.session_bus:
            self.start_session_bus()
        if self.with_server and not self.production:
            self.serve_pages()
            if self.server_at_start:
                self.start_server(PORT)

    # --- set-up ---------------------------------------------------------------

    def _fake_programs(self):
        for name in ("node", "zenity"):
            target = os.path.join(self.bin, name)
            shutil.copy(self.tools.fake_child, target)
            os.chmod(target, 0o755)
        # The engine bundle is looked for relative to the working directory.
        open(os.path.join(self.work, "tessaly.bundle.cjs"), "w").close()

    def _default_handlers(self):
        self.xdg_data = os.path.join(self.dir, "xdg-data")
        self.xdg_config = os.path.join(self.dir, "xdg-config")
        os.makedirs(os.path.join(self.xdg_data, "applications"))
        os.makedirs(self.xdg_config)
        recorder = os.path.join(self.dir, "record-open")
        with open(recorder, "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_log}'\n")
        os.chmod(recorder, 0o755)
        with open(os.path.join(self.xdg_data, "applications", "tessaly-test-recorder.desktop"),
                  "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                        f"Exec={recorder} %u\nMimeType={';'.join(LINK_TYPES)};\n")
        with open(os.path.join(self.xdg_config, "mimeapps.list"), "w") as mimeapps:
            mimeapps.write("[Default Applications]\n")
            for mime in LINK_TYPES:
                mimeapps.write(f"{mime}=tessaly-test-recorder.desktop\n")

    def serve_pages(self):
        """Puts the test pages with the case's scenario where a dev server serves them."""
        pages = self.tools.pages
        for file in os.listdir(pages):
            source = os.path.join(pages, file)
            if os.path.isfile(source) and not file.startswith("case_"):
                shutil.copy(source, self.root)
        shutil.copy(self.scenario_source(), os.path.join(self.root, "scenario.js"))

    def scenario_source(self):
        """The script the page runs: the case's own."""
        return os.path.join(self.tools.pages, f"case_{self.name}.js")

    def start_session_bus(self):
        """A session bus of the case's own, and the tests' StatusNotifier
        watcher on it (tests/e2e/tray_watcher_main.cpp), ready before the app
        starts."""
        bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address", "1"],
                    stdout=subprocess.PIPE, text=True)
        self.processes.append(bus)
        self.bus_address = first_line(bus, 20)
        if not self.bus_address:
            raise Failure("no session bus")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        self.watcher_log = os.path.join(self.dir, "tray-watcher.jsonl")
        with open(self.watcher_log, "w") as out, \
                open(os.path.join(self.dir, "tray-watcher.stderr"), "w") as errors:
            self.watcher = spawn([self.tools.tray_watcher], env=env, stdin=subprocess.PIPE,
                                 stdout=out, stderr=errors, text=True)
        self.processes.append(self.watcher)
        wait_for(lambda: any(line["event"] == "ready" for line in self.tray_lines()), 20,
                 "the tray watcher")

    def tray_lines(self):
        """What the tray watcher has printed, in order."""
        return _json_lines(self.watcher_log)

    def tray_command(self, command):
        """Has the tray watcher do `command` and waits until it has."""
        count = len(self.tray_lines())
        self.watcher.stdin.write(command + "\n")
        self.watcher.stdin.flush()
        wait_for(lambda: any(line["event"] == "done" for line in self.tray_lines()[count:]), 20,
                 f"the tray watcher's {command!r}")

    def start_server(self, port, options=()):
        """Serves the pages on port, with the dev server's further options;
        a port that another run on this machine (a demo, a second checkout)
        still holds is waited for by the server."""
        log_path = os.path.join(self.dir, f"server-{port}.log")
        with open(log_path, "w") as log:
            server = spawn(
                [self.tools.node, self.tools.dev_server, "--root", self.root, "--port", str(port),
                 "--report", self.report_file, "--wait-port", str(PORT_WAIT), *options],
                stdout=subprocess.PIPE, stderr=log, text=True)
        self.processes.append(server)
        line = first_line(server, PORT_WAIT + 10)
        if line != f"listening on {port}":
            with open(log_path) as log:
                raise Failure(f"dev server on {port} did not start: {line!r} {log.read()!r}")

    def fake(self, file, content):
        """Writes a file the fake programs read (what they print, by sub-command)."""
        _write_whole(os.path.join(self.bin, file), content)

    def fake_log(self, program):
        """The argument lists the fake program was started with, in order."""
        return _json_lines(os.path.join(self.bin, program + ".log"))

    def fake_pids(self, program):
        """The process ids of the fake program's runs and of the grandchildren
        they started, in the order they started."""
        return [int(line) for line in self.fake_read(program + ".pids").split()]

    def fake_read(self, file):
        """A file in the fake programs' folder (a marker they write), or ""."""
        path = os.path.join(self.bin, file)
        if not os.path.exists(path):
            return ""
        with open(path) as text:
            return text.read()

    def unfake(self, *files):
        """Removes files the fake programs read or wrote."""
        for file in files:
            path = os.path.join(self.bin, file)
            if os.path.exists(path):
                os.remove(path)

    def app_env(self):
        env = self.screen.env()
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")
        env["HOME"] = os.path.join(self.dir, "home")
        env["XDG_DATA_HOME"] = self.xdg_data
        env["XDG_CONFIG_HOME"] = self.xdg_config
        env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        # No session bus unless the case has one: the file manager is asked
        # through the folder's default handler.
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address or \
            "unix:path=" + os.path.join(self.dir, "no-bus")
        env["GDK_BACKEND"] = "x11"
        # Xvfb has no GPU: WebKit's own switches for painting in software.
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        if self.production:
            # Read by the production test app only (tests/e2e/production).
            env["TESSALY_E2E_DIR"] = self.dir
            env["TESSALY_E2E_CASE"] = self.name
        return env

    # --- the app ----------------------------------------------------------------

    def launch(self, program=None, arguments=(), env=None):
        self.app_started = time.monotonic()
        self.app_stderr = os.path.join(self.dir, f"app-{len(self.processes)}.stderr")
        with open(self.app_stderr, "w") as errors:
            app = spawn([program or self.tools.app, *arguments], cwd=self.work,
                        env=env or self.app_env(), stdout=subprocess.DEVNULL, stderr=errors)
        self.processes.append(app)
        self.app = app
        return app

    def app_errors(self):
        with open(self.app_stderr) as errors:
            return errors.read()

    def window(self, timeout=20):
        """The app's main window, once it is on the screen."""
        def find():
            ids = self.windows()
            return ids[0] if ids else None
        return wait_for(find, timeout, "the main window")

    def windows(self):
        return self.screen.windows(TITLE)

    def exit_status(self, timeout):
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the app did not exit within {timeout} s")

    def screenshot(self, name):
        """A picture of the whole screen, also copied to the artifacts folder."""
        path = self.screen.screenshot(os.path.join(self.dir, name))
        if self.tools.artifacts:
            os.makedirs(self.tools.artifacts, exist_ok=True)
            shutil.copy(path, os.path.join(self.tools.artifacts, name))
        return path

    # --- talking to the page ------------------------------------------------------

    def reports(self):
        return _json_lines(self.report_file)

    def report(self, kind, timeout=20):
        """The page's first report of this kind, once it has come."""
        def find():
            return next((entry for entry in self.reports() if entry.get("kind") == kind), None)
        return wait_for(find, timeout, f"the page's {kind!r} report")

    def step(self, name, payload=None):
        """Lets the page go on past its step(name), handing it payload."""
        _write_whole(os.path.join(self.root, f"step-{name}.json"), json.dumps(payload or {}))

    def opened(self):
        """What the default handler was asked to open, in order."""
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as log:
            return [line.rstrip("\n") for line in log if line.strip()]

    # --- tear-down ------------------------------------------------------------------

    def stop(self, keep):
        for process in reversed(self.processes):
            stop(process)
        if keep:
            print(f"kept for inspection: {self.dir}")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def _write_whole(path, content):
    """Writes the file so that a reader sees it whole or not at all: a page
    polling for a step, a fake program starting meanwhile."""
    with open(path + ".part", "w") as out:
        out.write(content)
    os.replace(path + ".part", path)


def _json_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as lines:
        # A line without its newline is still being written.
        return [json.loads(line) for line in lines if line.strip() and line.endswith("\n")]
