"""The tray icon as a StatusNotifier host sees it: a watcher of the tests'
own on the case's session bus sees the item come with its title, icon file
and menu, change, and go; a click on its menu's item reaches the page. The
icon files go into a private folder of the host's, never through a link
planted where they once went, and none is left after the app exits.
Without a session bus every icon is refused at once, and no bus launcher
runs for it."""

import os
import struct
import time

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case


def png_size_and_first_pixel(path):
    """Width and height from a PNG's header, checking it is one."""
    with open(path, "rb") as png:
        data = png.read()
    check(data.startswith(b"\x89PNG\r\n\x1a\n"), f"{path} is no PNG")
    return struct.unpack(">II", data[16:24])


def item(s, predicate, what):
    """The watcher's latest view of the item, once it satisfies predicate."""
    def find():
        views = [line for line in s.tray_lines() if line["event"] == "item"]
        return views[-1] if views and predicate(views[-1]) else None
    return wait_for(find, 20, what)


def events(s, name):
    return [r["payload"] for r in s.reports() if r.get("kind") == "event" and r["name"] == name]


def tray_leftovers(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith("tessaly-tray"))


@case(session_bus=True)
def tray(s):
    icons = os.path.join(s.dir, "icons")
    os.makedirs(icons)
    runtime = os.path.join(s.dir, "runtime")
    os.makedirs(runtime, mode=0o700)
    victim = os.path.join(s.dir, "victim")
    with open(victim, "w") as target:
        target.write("precious")
    linked_dir = os.path.join(s.dir, "linked-icons")
    os.symlink(icons, linked_dir)
    env = s.app_env()
    env["XDG_RUNTIME_DIR"] = runtime
    app = s.launch(env=env)
    # Links at the names the icon files once had, made before the first icon.
    planted = sorted(f"tessaly-tray-{app.pid}-{n}.png" for n in range(1, 5))
    for name in planted:
        os.symlink(victim, os.path.join(icons, name))
        os.symlink(victim, os.path.join(runtime, name))
    s.window()
    s.step("make", {"iconDir": icons, "linkedDir": linked_dir})
    made = s.report("made")
    equal(outcome(made["made"]), ("ok", {"rid": made["made"]["value"]["rid"], "id": "main"}), "tray.new")
    answers = made["answers"]
    equal(outcome(answers["by id"])[1]["id"], "main", "get_by_id")
    equal(outcome(answers["unknown id"]), ("ok", None), "get_by_id of an unknown id")
    equal(outcome(answers["same id"]), ("err", "a tray icon with id `main` exists already"), "same id")
    equal(outcome(answers["relative temp dir"]),
          ("err", "invalid args `path` for command `tray.set_temp_dir_path`: expected an absolute path"),
          "relative temp dir")
    equal(outcome(answers["linked temp dir"]),
          ("err", "invalid args `path` for command `tray.set_temp_dir_path`: the folder is a symbolic link"),
          "temp dir that is a link")
    equal(outcome(answers["template"]), ("ok", None), "set_icon_as_template")

    shown = item(s, lambda view: view["Title"] == "Scanner", "the item with its title")
    equal(shown["Status"], "Active", "status of a new item")
    equal(shown["Menu"], ["Open", "Quit"], "the item's menu")
    first_icon = shown["IconName"]
    private = os.path.dirname(first_icon)
    equal(os.path.dirname(private), icons, "the private folder's parent")
    check(os.path.basename(private).startswith("tessaly-tray-"), f"{private} is the host's private folder")
    equal(os.lstat(private).st_mode & 0o7777, 0o700, "the private folder's mode")
    equal(os.lstat(first_icon).st_mode & 0o7777, 0o600, "the icon file's mode")
    equal(png_size_and_first_pixel(first_icon), (2, 2), "the icon file's size")

    s.tray_command("click Quit")
    wait_for(lambda: events(s, "tessaly://menu"), 10, "the menu event")
    equal(events(s, "tessaly://menu"), [{"id": "quit"}], "menu events")

    s.step("change")
    for label, answer in s.report("changed")["answers"].items():
        equal(outcome(answer), ("ok", None), label)
    changed = item(s, lambda view: view["Status"] == "Passive" and view["IconName"] != first_icon
                   and view["Menu"] == ["Open folder", "Quit"],
                   "the item hidden with its new icon and the changed menu item")
    equal(changed["Title"], "Scanning", "the new title")
    check(os.path.exists(changed["IconName"]), "the new icon file is there")
    check(not os.path.exists(first_icon), "the old icon file is gone")

    s.step("remove")
    answers = s.report("removed")["answers"]
    equal(outcome(answers["remove"]), ("ok", True), "remove_by_id")
    equal(outcome(answers["again"]), ("ok", False), "remove_by_id again")
    equal(outcome(answers["by id"]), ("ok", None), "get_by_id after the removal")
    check(outcome(answers["old handle"])[0] == "err", "the removed icon's handle names nothing")
    wait_for(lambda: any(line["event"] == "gone" for line in s.tray_lines()), 20, "the item gone")
    equal(tray_leftovers(icons), planted, "icon files left after the removal")

    # Icons still shown when the window closes, in the page's folder and in
    # the runtime folder.
    s.step("leave")
    for label, answer in s.report("leaving")["answers"].items():
        equal(outcome(answer)[0], "ok", label)
    wait_for(lambda: {"Left", "Runtime"} <= {line.get("Title") for line in s.tray_lines() if line["event"] == "item"},
             20, "the items still shown at the close")
    s.step("close")
    equal(s.exit_status(15), 0, "exit status after window.close")
    equal(tray_leftovers(icons), planted, "icon files or folders left in the page's folder after the exit")
    equal(tray_leftovers(runtime), planted, "icon files or folders left in the runtime folder after the exit")
    with open(victim) as target:
        equal(target.read(), "precious", "the planted links' target")


NO_SESSION_BUS = ("tray icons need the desktop's session bus, and there is none "
                  "(no DBUS_SESSION_BUS_ADDRESS, no bus in the user's runtime folder)")


@case()
def tray_without_session_bus(s):
    """No bus address and none in the runtime folder: GLib would run
    dbus-launch (found on PATH) to start one, on the UI thread, for every
    icon. A dbus-launch first on PATH records each run and fails after as
    long as a real one takes, so that nothing can start a bus. GTK and WebKit
    run it too while the window and its web view are made, the web view's
    own processes as they need it: only the UI process's runs after the page
    asked count."""
    launches = os.path.join(s.dir, "dbus-launch.log")
    launcher = os.path.join(s.bin, "dbus-launch")
    with open(launcher, "w") as script:
        script.write(f"#!/bin/sh\necho \"$(date +%s.%N) $PPID\" >> '{launches}'\nsleep 0.4\nexit 1\n")
    os.chmod(launcher, 0o755)
    runtime = os.path.join(s.dir, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = s.app_env()
    del env["DBUS_SESSION_BUS_ADDRESS"]
    env["XDG_RUNTIME_DIR"] = runtime
    # The accessibility bridge would ask libdbus, which starts its own
    # launcher by absolute path; it has nothing to do with the tray.
    env["NO_AT_BRIDGE"] = "1"
    app = s.launch(env=env)
    s.window()
    asking = time.time()
    s.step("ask")
    asked = s.report("asked", timeout=30)
    for n, entry in enumerate(asked["answers"]):
        equal(outcome(entry["answer"]), ("err", NO_SESSION_BUS), f"tray.new number {n + 1}")
        # A launcher run takes 0.4 s here.
        check(entry["ms"] < 250, f"tray.new number {n + 1} took {entry['ms']:.0f} ms")
    equal(outcome(asked["byId"]), ("ok", None), "get_by_id of a refused icon")
    equal(outcome(asked["name"]), ("ok", "Tessaly"), "a call after the refusals")
    time.sleep(0.5)

    def app_runs_since(since):
        with open(launches) as log:
            runs = [line.split() for line in log]
        check(runs, "no dbus-launch run at all: the fake launcher is not where GLib looks")
        return [at for at, parent in runs if int(parent) == app.pid and float(at) >= since]
    equal(app_runs_since(asking), [], "the app's dbus-launch runs once the page asked for tray icons")

    # Nor is the file manager asked over a bus that is not there: the folder
    # goes straight to the default handler for folders. GIO still tells the
    # bus of that launch (one run each), which is not ours to stop.
    revealing = time.time()
    s.step("reveal")
    revealed = s.report("revealed", timeout=30)
    time.sleep(0.5)
    runs = app_runs_since(revealing)
    check(len(runs) <= len(revealed["reveals"]),
          f"{len(runs)} dbus-launch runs for {len(revealed['reveals'])} reveal_item_in_dir calls: {revealed['reveals']}")
    check(app.poll() is None, "the app still runs")
