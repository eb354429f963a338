"""One case's session: a scratch folder of its own and a screen (Xvfb) of
its own; in them the throwaway Wine prefixes the case sets up, each with its
desktop on that screen, and the Windows programs the case starts there.

Every program a case starts runs in a with block (Program): when a check
fails in it, what the app wrote to standard error and the stand-in's last
calls are reported, and a program still running is ended; a prefix's with
block ends the prefix's Wine server."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from e2e.driver.session import TITLE  # noqa: F401 (for the cases)

from . import processes
from .checks import NoWindow, Failure, check, wait_for
from .screen import Screen
from .standin import Page, Runtime

CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# What the app says, and only that, when Wine fails to create its first window.
NO_WINDOW = r'the window "main" could not be created: [^\n]*\n'
# The exit status of a program that was to start in a read-only folder when
# the folder could not be made read-only (see Prefix.start).
NOT_READ_ONLY = 97
# Runs "$@" in a mount namespace of its own where the folder $1 is mounted
# read-only over itself, after making sure that not even root may write there.
READ_ONLY_WRAPPER = ('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 97; '
                     'touch "$1/.writable" 2>/dev/null && exit 97; shift; exec "$@"')


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    """The case `name` against the programs and files in `tools` (the
    command line's options); the scratch folder is kept when the case fails."""

    def __init__(self, name, tools):
        self.name, self.tools = name, tools
        self.dir = tempfile.mkdtemp(prefix="tessaly-app-")

    def __enter__(self):
        self.screen = Screen().__enter__()
        return self

    def __exit__(self, *failure):
        self.screen.__exit__(*failure)

    def stop(self, keep):
        if keep:
            print(f"kept {self.dir}")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def prefix(self, folder=None):
        """A fresh prefix in `folder` (the scratch folder by default), for a
        with block."""
        return Prefix(self, folder or self.dir)

    def in_a_prefix_retried(self, run):
        """run(prefix) in a fresh prefix. Under heavy load Wine has been seen,
        rarely, to fail the creation of the app's first window in a fresh
        prefix (CreateWindowExW returns null with no error; Wine logs "The
        explorer process failed to start"). The app then reports it and ends
        with 101, as it should; that one outcome (NoWindow) is tried once
        more, in a new prefix, and said so."""
        try:
            with self.prefix(os.path.join(self.dir, "first")) as prefix:
                return run(prefix)
        except NoWindow as failure:
            print(f"{self.name}: retrying once in a new prefix: {failure}")
        with self.prefix(os.path.join(self.dir, "second")) as prefix:
            return run(prefix)


class Prefix:
    """A throwaway prefix whose desktop is the session's screen (Wine takes
    the monitors from the display its first process sees), set up on entry
    to a with block; its server is ended on leaving it."""

    def __init__(self, session, folder):
        self.session, self.tools, self.folder = session, session.tools, folder
        self.path = os.path.join(folder, "prefix")
        self.overrides = ""

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        boot = self.run("wineboot", "--init", timeout=300)
        check(boot.returncode == 0, f"wineboot failed: {boot.stderr[-2000:]}")
        self.idle()
        return self

    def __exit__(self, *_):
        subprocess.run([self.wineserver(), "-k"], env=self.env(), capture_output=True, timeout=60)

    def wineserver(self):
        return os.path.join(os.path.dirname(self.tools.wine), "wineserver")

    def env(self, **extra):
        env = dict(os.environ, WINEPREFIX=self.path, TESSALY_TEST_DISPLAY=self.session.screen.display,
                   WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d" + self.overrides)
        env.update(extra)
        return env

    def command(self, *command):
        return [self.tools.runner, self.path, self.tools.wine, *command]

    def run(self, *command, timeout=120):
        return subprocess.run(self.command(*command), env=self.env(), capture_output=True, text=True,
                              timeout=timeout)

    def idle(self):
        """Once the last program of a prefix has ended, its desktop process
        winds down; a program started meanwhile can find no desktop and no
        window driver ("The explorer process failed to start"). Waits until
        the prefix's server has ended, so that the next program starts
        afresh."""
        subprocess.run([self.wineserver(), "-w"], env=self.env(), capture_output=True, timeout=120)

    def install_standin(self, root):
        """The stand-in installed under `root` and registered where the real
        runtime is found."""
        runtime = Runtime(root, self.tools.standin)
        result = self.run("reg", "add", CLIENT_STATE, "/v", "EBWebView", "/t", "REG_SZ",
                          "/d", windows_path(runtime.folder), "/f", "/reg:32")
        check(result.returncode == 0, f"reg add failed: {result.stdout} {result.stderr}")
        return runtime

    def install_dwm_recorder(self):
        """The DWM recorder (--dwm-recorder) in place of the prefix's
        dwmapi.dll, for the programs started from now on; the frame
        extensions they ask for, as a function."""
        check(self.tools.dwm_recorder, "this case needs --dwm-recorder")
        system32 = os.path.join(self.path, "drive_c", "windows", "system32")
        shutil.copy(self.tools.dwm_recorder, os.path.join(system32, "dwmapi.dll"))
        self.overrides += ";dwmapi=n"
        return lambda: read_json_lines(os.path.join(system32, "dwmapi-calls.jsonl"))

    def frames_drawn_by_wine(self):
        """Wine asks X's window manager to draw a window's frame when its
        styles have one ("Decorated"), and then leaves the frame's part of
        the window off the X window. Off here: Wine draws the whole window,
        frame included, as Windows does."""
        result = self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/t", "REG_SZ",
                          "/d", "N", "/f")
        check(result.returncode == 0, f"reg add failed: {result.stdout} {result.stderr}")
        self.idle()

    def start(self, program, workdir=None, stderr=None, runtime=None, retry_without_window=False, read_only=None,
              **env):
        """`program` started in the prefix (from `workdir`, its standard error
        to the file `stderr`), for a with block; see Program. With
        `read_only`, a folder, the program and the Wine server it starts see
        that folder read-only (a mount namespace of their own; the program
        ends with NOT_READ_ONLY when that cannot be made). Call idle() first,
        so that the program starts the prefix's server afresh."""
        command = self.command(program)
        if read_only:
            command = ["unshare", "-m", "sh", "-c", READ_ONLY_WRAPPER, "sh", read_only, *command]
        return Program(self, command, workdir, stderr, runtime, retry_without_window, env)

    def start_app(self, name="app", runtime=None, program=None, workdir=None, **options):
        """The app (--app, or `program`) started from `workdir` (the prefix's
        folder), its standard error in NAME-stderr.txt there."""
        return self.start(program or self.tools.app, workdir or self.folder,
                          os.path.join(self.folder, f"{name}-stderr.txt"), runtime, **options)


class Program:
    """A Windows program running in a prefix. Leaving its with block by a
    failed check reports what it wrote to standard error and the stand-in's
    last calls (when it runs against one), or, with retry_without_window,
    raises NoWindow instead when the app ended for want of its first window
    (Session.in_a_prefix_retried); leaving it in any way ends the program if
    it still runs."""

    def __init__(self, prefix, command, workdir, stderr, runtime, retry_without_window, env):
        self.stderr_path, self.runtime, self.retry_without_window = stderr, runtime, retry_without_window
        errors = open(stderr, "wb") if stderr else subprocess.DEVNULL
        try:
            self.process = processes.start(command, cwd=workdir, env=prefix.env(**env),
                                           stdout=subprocess.DEVNULL, stderr=errors)
        finally:
            if stderr:
                errors.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, failure, _):
        try:
            if kind is not None and issubclass(kind, Failure) and not isinstance(failure, NoWindow):
                if self.retry_without_window and self.poll() == 101 and re.fullmatch(NO_WINDOW, self.errors()):
                    raise NoWindow(self.errors().strip()) from failure
                self.report()
        finally:
            processes.kill(self.process)

    @property
    def pid(self):
        return self.process.pid

    def poll(self):
        return self.process.poll()

    def finish(self, seconds):
        return processes.finish(self.process, seconds)

    def errors(self):
        if not self.stderr_path:
            return ""
        with open(self.stderr_path, "rb") as errors:
            return errors.read().decode("utf-8", "replace")

    def report(self):
        if self.stderr_path:
            sys.stderr.write("app stderr:\n" + self.errors()[-4000:] + "\n")
        if self.runtime:
            sys.stderr.write("stand-in log (last lines):\n" +
                             "\n".join(json.dumps(e) for e in self.runtime.log()[-40:]) + "\n")

    # --- an app against the stand-in ---------------------------------------------

    def navigations(self, uri):
        """The web view's navigations to `uri` so far; a Failure once the app
        has ended."""
        check(self.poll() is None, f"the app ended with {self.poll()} (awaiting a navigation to {uri})")
        return self.runtime.navigations(uri)

    def navigated(self, uri, what, seconds=90):
        """The first navigation to `uri`, once it has started."""
        return wait_for(lambda: self.navigations(uri), seconds, what)[0]

    def page(self, **options):
        """The page, played with the launch secret of the shell's scripts."""
        return Page(self.runtime, self.runtime.secret(), **options)


def probe(prefix, *arguments, timeout=120):
    """What the probe (--probe, app_probe.cpp), run in the prefix, answers."""
    result = prefix.run(prefix.tools.probe, *arguments, timeout=timeout)
    check(result.returncode == 0, f"the probe {arguments} failed with {result.returncode}: {result.stdout}")
    return json.loads(result.stdout)


def install_fakes(folder, fake_child):
    """node.exe and powershell.exe (the fake child) in `folder`, with what
    they answer: a scan's report, a clean's output, a picked folder."""
    os.makedirs(folder)
    for name in ("node", "powershell"):
        shutil.copy(fake_child, os.path.join(folder, name + ".exe"))
    files = {"scan.stdout": '{"findings":[]}', "clean.stdout": "cleaned",
             "default.stdout": "C:\\picked\\folder\r\n"}
    for name, text in files.items():
        write_text(os.path.join(folder, name), text)


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def read_lines(path):
    """The whole lines of the file, stripped; none when it is not there."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as lines:
        return [line.strip() for line in lines if line.endswith("\n")]


def read_json_lines(path):
    """The whole lines of the file, each a JSON value; none when it is not there."""
    return [json.loads(line) for line in read_lines(path)]
