"""The app and its web view runtime: where the runtime keeps its data, what
the app does when the runtime cannot start, and how it recovers when a
process of the runtime fails."""

import json
import glob
import os
import re
import shutil
import time

from driver.checks import check, ok, wait_for
from driver.registry import case
from driver.session import NOT_READ_ONLY, TITLE
from driver.standin import UI_PAGE

# %LOCALAPPDATA%\{the app's identifier}\EBWebView, as Wine names it.
DATA_FOLDER = re.compile(r"C:\\users\\[^\\]+\\AppData\\Local\\com\.brenvik\.tessaly\\EBWebView", re.I)
# The error dialog's title: the product's name.
DIALOG = "Tessaly"
E_ACCESSDENIED = 0x80070005
E_FAIL = 0x80004005

# COREWEBVIEW2_PROCESS_FAILED_KIND
BROWSER_EXITED, RENDER_EXITED, RENDER_UNRESPONSIVE, FRAME_RENDER_EXITED = 0, 1, 2, 3


def plan_failures(runtime, **failures):
    """What the stand-in's next creations fail with (fail.json), as HRESULTs."""
    with open(os.path.join(runtime.folder, "control", "fail.json"), "w", encoding="utf-8") as out:
        json.dump({what: result - (1 << 32) for what, result in failures.items()}, out)


def data_folders(runtime):
    return [e["user_data_folder"] for e in runtime.entries("call", "CreateWebViewEnvironmentWithOptionsInternal")]


def ends_without_dialog(s, app, seconds=60):
    """The app's exit status once it has ended by itself, no error dialog
    having been shown meanwhile."""
    deadline = time.monotonic() + seconds
    while app.poll() is None:
        check(not s.screen.windows(DIALOG), "an error dialog was shown")
        check(time.monotonic() < deadline, f"the app did not end within {seconds} s")
        time.sleep(0.2)
    return app.poll()


def one_line(errors):
    lines = errors.strip().splitlines()
    check(len(lines) == 1, f"standard error has {len(lines)} lines, expected one: {errors!r}")
    return lines[0]


@case()
def data_folder(s):
    """The app copied into a folder that not even root may write to (a
    read-only mount) starts from there, its web view's data in the user's
    local application data, the same folder on the next start; an
    environment (E_ACCESSDENIED) or a controller (E_FAIL) that cannot be
    created ends the app with 101 and one line naming the step and the
    HRESULT (and the folder, for the environment), with no dialog."""
    s.in_a_prefix_retried(lambda prefix: data_folder_in(s, prefix))


def data_folder_in(s, prefix):
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    installed = os.path.join(prefix.folder, "installed")
    os.makedirs(installed)
    program = os.path.join(installed, "tessaly-desktop.exe")
    shutil.copy(s.tools.app, program)
    prefix.idle()
    with prefix.start_app("read-only", runtime=runtime, program=program, workdir=installed,
                          read_only=installed, retry_without_window=True) as app:
        wait_for(lambda: app.poll() is not None or runtime.navigations(UI_PAGE), 90,
                 "the navigation to the UI page")
        check(app.poll() != NOT_READ_ONLY, f"the folder could not be made read-only: {app.errors()!r}")
        check(app.poll() is None, f"started from a read-only folder, the app ended with {app.poll()}: "
                                  f"{app.errors()!r}")
        folders = data_folders(runtime)
        check(len(folders) == 1 and folders[0] and DATA_FOLDER.fullmatch(folders[0]),
              f"the web view's data folder: {folders}")
        made = runtime.entries("event", "UserDataFolder")
        check(made and made[-1]["created"], f"the runtime could not use the data folder: {made}")
        check(ok(app.page().call("window.close"), "window.close") is None, "window.close answers null")
        check(app.finish(60) == 0, "the app did not end with 0 once its window closed")
    check(os.listdir(installed) == ["tessaly-desktop.exe"], f"written beside the program: {os.listdir(installed)}")
    local = glob.glob(os.path.join(prefix.path, "drive_c", "users", "*", "AppData", "Local",
                                   "com.brenvik.tessaly", "EBWebView"))
    check(len(local) == 1 and os.path.isdir(local[0]), "the data folder is not in the prefix's local app data")

    # The next start (from the prefix's folder) uses the same folder.
    prefix.idle()
    with prefix.start_app("again", runtime=runtime, retry_without_window=True) as app:
        wait_for(lambda: len(app.navigations(UI_PAGE)) == 2, 90, "the navigation to the UI page on the second start")
        check(data_folders(runtime) == folders * 2, f"the data folders of two starts: {data_folders(runtime)}")

    for what, result, names in (("environment", E_ACCESSDENIED, "the data folder"),
                                ("controller", E_FAIL, 'the window "main"')):
        plan_failures(runtime, **{what: result})
        prefix.idle()
        with prefix.start_app(f"no-{what}", runtime=runtime, retry_without_window=True) as app:
            status = ends_without_dialog(s, app)
            line = one_line(app.errors())
            check(status == 101, f"exit status {status} when the {what} fails, expected 101: {line}")
            check(f"0x{result:08x}" in line and names in line and "creating the web view" in line,
                  f"the message when the {what} fails: {line!r}")
            if what == "environment":
                check(folders[0] in line, f"the message does not name the data folder: {line!r}")


@case()
def runtime_process_failures(s):
    """The stand-in raises ProcessFailed: the page is reloaded when its
    renderer exits or hangs (not when a frame's renderer exits); when the
    browser process exits, the environment and the web view are made anew,
    on the same data folder, the page shown and served again; the second
    time the app ends with 101 and says why. In a second start, a browser
    process that exits when the environment cannot be made again ends the
    app with 101 and the HRESULT."""
    s.in_a_prefix_retried(lambda prefix: process_failures_in(s, prefix))


def process_failures_in(s, prefix):
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    prefix.idle()
    with prefix.start_app(runtime=runtime, retry_without_window=True) as app:
        app.navigated(UI_PAGE, "the navigation to the UI page")
        page = app.page()
        for count, kind in enumerate((RENDER_EXITED, RENDER_UNRESPONSIVE), start=1):
            runtime.send({"op": "process_failed", "kind": kind})
            wait_for(lambda c=count: len(runtime.entries("call", "Reload")) == c, 20,
                     f"the reload after process failure {kind}")
        runtime.send({"op": "process_failed", "kind": FRAME_RENDER_EXITED})
        runtime.wait_for_event("ProcessFailed", lambda e: e["kind"] == FRAME_RENDER_EXITED)
        check(len(runtime.entries("call", "Reload")) == 2, "a frame's renderer that exited reloaded the page")

        runtime.send({"op": "process_failed", "kind": BROWSER_EXITED})
        wait_for(lambda: len(app.navigations(UI_PAGE)) == 2, 60, "the UI page in the web view made anew")
        folders = data_folders(runtime)
        check(len(folders) == 2 and folders[0] == folders[1] and DATA_FOLDER.fullmatch(folders[0]),
              f"the environments' data folders: {folders}")
        check(len(runtime.entries("call", "CreateCoreWebView2Controller")) == 2, "no second controller")
        check(runtime.entries("call", "Close"), "the failed web view was not closed")
        check(ok(page.call("window.title"), "window.title") == TITLE, "the new web view's bridge")

        runtime.send({"op": "process_failed", "kind": BROWSER_EXITED})
        status = app.finish(60)
        line = app.errors().strip().splitlines()[-1]
        check(status == 101 and "browser process exited again" in line,
              f"the second exit of the browser process: status {status}, {app.errors()!r}")

    runtime = prefix.install_standin(os.path.join(prefix.folder, "second-runtime"))
    prefix.idle()
    with prefix.start_app("cannot-recreate", runtime=runtime, retry_without_window=True) as app:
        app.navigated(UI_PAGE, "the navigation to the UI page")
        plan_failures(runtime, environment=E_FAIL)
        runtime.send({"op": "process_failed", "kind": BROWSER_EXITED})
        status = ends_without_dialog(s, app)
        line = app.errors().strip().splitlines()[-1]
        check(status == 101 and "browser process exited" in line and f"0x{E_FAIL:08x}" in line,
              f"the browser process exited and the environment could not be made again: status {status}, "
              f"{app.errors()!r}")
