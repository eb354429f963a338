"""Window queries, window events and dropped files as the real page sees
them, checked against what X reports about the real window (xwininfo,
xprop, xdotool, xdpyinfo) and against a real XDND drop from a second
program."""

import os
import re
import shutil
import subprocess
import time
import urllib.parse

from driver.checks import Failure, check, equal, outcome, wait_for
from driver.processes import first_line, spawn
from driver.registry import case
from driver.screen import SIZE
from driver.session import TITLE


def answer(answers, label):
    result = outcome(answers[label])
    equal(result[0], "ok", f"{label} answered ({result[1]!r})")
    return result[1]


def events(s, kind, name=None):
    return [r for r in s.reports() if r.get("kind") == kind and (name is None or r["name"] == name)]


def start_drag_source(s, uris=()):
    if not s.tools.drag_source:
        raise Failure("the case needs --drag-source")
    source = spawn([s.tools.drag_source, *uris], env=s.screen.env(), stdout=subprocess.PIPE,
                   text=True)
    s.processes.append(source)
    equal(first_line(source, 20), "ready", "the drag source's first line")
    window = wait_for(lambda: (s.screen.run(["xdotool", "search", "--onlyvisible", "--name", "^Drag source$"],
                                            check_rc=False).split() or [None])[0], 10, "the drag source")
    return source, window


@case()
def window_queries(s):
    s.launch()
    s.report("ready")
    window = s.window()
    wait_for(lambda: s.screen.focused() == window, 10, "the focus on the window")
    s.screen.run(["xdotool", "mousemove", "333", "444"])
    s.step("query")
    answers = s.report("answers")["answers"]
    g = s.screen.geometry(window)

    equal(answer(answers, "title"), TITLE, "title")
    equal(answer(answers, "scale factor"), 1, "scale factor")
    equal(answer(answers, "inner position"), {"x": g["x"], "y": g["y"]}, "inner position = X's")
    equal(answer(answers, "inner size"), {"width": g["width"], "height": g["height"]}, "inner size = X's")
    # Undecorated: the window manager's frame adds nothing.
    equal(answer(answers, "outer position"), {"x": g["x"], "y": g["y"]}, "outer position")
    equal(answer(answers, "outer size"), {"width": g["width"], "height": g["height"]}, "outer size")
    equal(answer(answers, "theme"), "light", "theme with no dark preference")
    flags = {"fullscreen": False, "minimized": False, "maximized": False, "focused": True,
             "decorated": False, "resizable": True, "maximizable": True, "minimizable": True,
             "closable": True, "visible": True, "enabled": True, "always on top": False}
    for label, value in flags.items():
        equal(answer(answers, label), value, label)
    check("_NET_WM_STATE_ABOVE" not in s.screen.net_state(window), "X says the window is above")

    # Xvfb's one screen, and the work area the window manager publishes.
    dims = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", s.screen.run(["xdpyinfo"]))
    equal((int(dims.group(1)), int(dims.group(2))), SIZE, "the screen xdpyinfo reports")
    area = [int(n) for n in re.findall(r"\d+", s.screen.run(["xprop", "-root", "_NET_WORKAREA"]).split("=")[1])][:4]
    monitor = answer(answers, "current monitor")
    equal({k: monitor[k] for k in ("position", "size", "workArea", "scaleFactor")},
          {"position": {"x": 0, "y": 0}, "size": {"width": SIZE[0], "height": SIZE[1]},
           "workArea": {"position": {"x": area[0], "y": area[1]},
                        "size": {"width": area[2], "height": area[3]}},
           "scaleFactor": 1}, "current monitor")
    check(isinstance(monitor["name"], str), "monitor name is text")
    equal(answer(answers, "primary monitor"), monitor, "primary monitor")
    equal(answer(answers, "monitors"), [monitor], "available monitors")
    equal(answer(answers, "monitor at point"), monitor, "monitor at the screen's last pixel")
    equal(answer(answers, "monitor off screen"), None, "monitor right of the screen")
    equal(outcome(answers["point not a number"]),
          ("err", "invalid args `x` for command `window.monitor_from_point`: "
                  "invalid type: string \"1\", expected a number"), "x as text")
    equal(answer(answers, "cursor"), {"x": 333, "y": 444}, "cursor where xdotool put it")
    equal(answer(answers, "helper cursor"), {"x": 333, "y": 444}, "cursor through the page API")
    equal((answer(answers, "activity"), answer(answers, "scene")), (None, None), "mobile-only names")
    equal(answer(answers, "windows"), ["main"], "window labels")
    equal(answer(answers, "webviews"), [{"label": "main", "windowLabel": "main"}], "web views")
    equal(answer(answers, "webview position"), {"x": 0, "y": 0}, "web view position")
    equal(answer(answers, "webview size"), {"width": g["width"], "height": g["height"]}, "web view size")

    s.step("maximize")
    result = s.report("maximized")
    equal(result["right_after"], {"ok": True, "value": None}, "maximize answer")
    resized = wait_for(lambda: [r for r in s.reports() if r.get("kind") == "resized"
                                and r["maximized"] == {"ok": True, "value": True}], 10,
                       "a resize event on which is_maximized answers true")[0]
    check("MAXIMIZED_VERT" in s.screen.net_state(window), "X's state after the resize event")
    big = s.screen.geometry(window)
    equal(big["width"], SIZE[0], "maximized width X reports")
    equal(resized["size"], {"ok": True, "value": {"width": big["width"], "height": big["height"]}},
          "inner size asked on that resize event")


@case()
def window_events(s):
    s.launch()
    window = s.window()
    own = s.report("own events")
    equal(own["received"], [{"n": 1, "list": [True, None, "é"]}, 2], "the page's own events, in order")
    calls = own["calls"]
    for label in ("emit", "emitTo", "emitToOther", "unlisten", "emitAfter"):
        equal(outcome(calls[label]), ("ok", None), label)
    rule = "may hold only letters, digits, `-`, `/`, `:` and `_`"
    refusals = {
        "empty": "invalid args `event` for command `event.listen`: the event name is empty",
        "space": f'invalid args `event` for command `event.listen`: the event name "a b" {rule}',
        "dot": f'invalid args `event` for command `event.listen`: the event name "a.b" {rule}',
        "non-ascii": f'invalid args `event` for command `event.listen`: the event name "ä" {rule}',
        "emit bad name": f'invalid args `event` for command `event.emit`: the event name "no!" {rule}',
        "listen without handler number": "invalid args `handler` for command `event.listen`: "
                                         "command event.listen missing required key handler",
    }
    for label, text in refusals.items():
        equal(outcome(calls[label]), ("err", text), label)

    # Focus and blur: another program's window takes the focus, then ours again.
    wait_for(lambda: s.screen.focused() == window, 10, "the focus on the window")
    _, other = start_drag_source(s)
    s.screen.run(["xdotool", "windowactivate", "--sync", other])
    wait_for(lambda: events(s, "event", "tessaly://blur"), 10, "a blur event")
    s.screen.run(["xdotool", "windowactivate", "--sync", window])
    wait_for(lambda: events(s, "event", "tessaly://focus"), 10, "a focus event")

    # A move done by X, not by the page.
    start = s.screen.geometry(window)
    s.screen.run(["xdotool", "windowmove", window, str(start["x"] + 60), str(start["y"] + 30)])
    moved = wait_for(lambda: events(s, "event", "tessaly://move"), 10, "a move event")[-1]
    now = s.screen.geometry(window)
    equal(moved["payload"], {"x": now["x"], "y": now["y"]}, "move event position = X's")

    s.step("maximize")
    wait_for(lambda: "MAXIMIZED_VERT" in s.screen.net_state(window), 10, "the maximize")
    def last_resize():
        found = events(s, "event", "tessaly://resize")
        return found and found[-1]["payload"] == {"width": SIZE[0], "height": SIZE[1]}
    wait_for(last_resize, 10, "a resize event with the screen's size")


@case()
def file_drop(s):
    folder = os.path.join(s.dir, "drop here", "repo")
    os.makedirs(folder)
    file = os.path.join(s.dir, "drop here", "notes ü.txt")
    with open(file, "w") as out:
        out.write("x")
    uris = ["file://" + urllib.parse.quote(p) for p in (folder, file)]
    s.launch()
    window = s.window()
    listening = s.report("listening")
    inner = outcome(listening["position"])[1]
    reserved = "the event name \"tessaly://drag-drop\" is reserved for the host"
    for how, command in (("emit", "event.emit"), ("emitTo", "event.emit_to")):
        equal(outcome(listening["forgedEmits"][how]),
              ("err", f"invalid args `event` for command `{command}`: {reserved}"), f"the page's {how} of a drop")
    source, source_window = start_drag_source(s, uris + ["https://example.invalid/x"])
    sg = s.screen.geometry(source_window)
    g = s.screen.geometry(window)
    equal(inner, {"x": g["x"], "y": g["y"]}, "inner position")

    mouse = lambda x, y: s.screen.run(["xdotool", "mousemove", str(x), str(y)])
    mouse(sg["x"] + 100, sg["y"] + 100)
    time.sleep(0.3)
    s.screen.run(["xdotool", "mousedown", "1"])
    target = (g["x"] + 500, g["y"] + 300)
    for i in range(1, 21):
        mouse(sg["x"] + 100 + (target[0] - sg["x"] - 100) * i // 20,
              sg["y"] + 100 + (target[1] - sg["y"] - 100) * i // 20)
        time.sleep(0.05)
    wait_for(lambda: events(s, "drag", "tessaly://drag-enter"), 10, "a drag-enter event")
    mouse(target[0] + 1, target[1] + 1)
    mouse(*target)
    time.sleep(0.3)
    s.screen.run(["xdotool", "mouseup", "1"])
    drop = wait_for(lambda: events(s, "drag", "tessaly://drag-drop"), 10, "a drag-drop event")[0]
    relative = {"x": target[0] - g["x"], "y": target[1] - g["y"]}
    equal(drop["payload"], {"paths": [folder, file], "position": relative}, "drop: paths and position")
    equal(drop["fromHost"], True, "the drop is marked as the host's")
    enter = events(s, "drag", "tessaly://drag-enter")
    equal(len(enter), 1, "one enter")
    check(set(enter[0]["payload"]) == {"position"}, "enter carries the position")
    over = events(s, "drag", "tessaly://drag-over")
    check(over and over[-1]["payload"] == {"position": relative}, f"last over at the drop: {over[-1:]}")
    equal(first_line(source, 10), "drag-end", "the drag source saw the drag end")
    time.sleep(0.5)
    equal(events(s, "drag", "tessaly://drag-leave"), [], "no leave around a drop")
    equal(events(s, "page-drop"), [], "the page saw the drop")

    # A drag that leaves again without a drop.
    mouse(sg["x"] + 100, sg["y"] + 100)
    time.sleep(0.3)
    s.screen.run(["xdotool", "mousedown", "1"])
    for i in range(1, 11):
        mouse(sg["x"] + 100 + (target[0] - sg["x"] - 100) * i // 10, sg["y"] + 100 + (target[1] - sg["y"] - 100) * i // 10)
        time.sleep(0.05)
    wait_for(lambda: len(events(s, "drag", "tessaly://drag-enter")) == 2, 10, "a second enter")
    for i in range(1, 11):
        mouse(target[0] - (target[0] - sg["x"] - 100) * i // 10, target[1] - (target[1] - sg["y"] - 100) * i // 10)
        time.sleep(0.05)
    wait_for(lambda: events(s, "drag", "tessaly://drag-leave"), 10, "a drag-leave event")
    s.screen.run(["xdotool", "mouseup", "1"])
    equal(len(events(s, "drag", "tessaly://drag-drop")), 1, "drops after the leave")
    equal([e["fromHost"] for e in events(s, "drag")], [True] * len(events(s, "drag")), "drag events the host's")

    s.step("after")
    equal(s.report("still here")["href"], "http://localhost:1430/index.html", "the page after the drops")


SAMPLE_UI = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "sample-ui")


@case()
def sample_ui(s):
    """The sample UI as a user meets it: its maximize button and corners follow
    the window's state, a folder dropped on the window becomes the workspace,
    and a long scan shows its seconds and can be cancelled."""
    # page-api.js is the page API package's module (a link to it).
    for name in ("app.js", "page-api.js", "style.css"):
        shutil.copy(os.path.join(SAMPLE_UI, name), s.root)
    with open(os.path.join(SAMPLE_UI, "index.html")) as page:
        html = page.read()
    # The probe reports what the page shows; it comes from the UI source like the page's own script.
    html = html.replace("</head>", '  <script src="harness.js" defer></script>\n'
                                   '  <script src="scenario.js" defer></script>\n</head>')
    with open(os.path.join(s.root, "index.html"), "w") as page:
        page.write(html)
    folder = os.path.join(s.dir, "repositories", "my project")
    os.makedirs(folder)
    s.fake("scan.ticks", "60 250")  # a scan of 15 s, unless cancelled

    s.launch()
    window = s.window()
    latest = lambda: [r for r in s.reports() if r.get("kind") == "state"][-1]
    first = wait_for(lambda: [r for r in s.reports() if r.get("kind") == "state" and r["button"]], 20,
                     "the sample UI's first state")[0]
    equal((first["button"], first["buttonTitle"]), ("normal", "Maximize"), "the button before")

    def click(state):
        g = s.screen.geometry(window)
        centre = state["buttonCentre"]
        s.screen.run(["xdotool", "mousemove", str(g["x"] + int(centre["x"])), str(g["y"] + int(centre["y"]))])
        time.sleep(0.2)
        s.screen.run(["xdotool", "click", "1"])

    click(first)
    wait_for(lambda: "MAXIMIZED_VERT" in s.screen.net_state(window), 10, "the window to maximize")
    maximized = wait_for(lambda: latest()["button"] == "maximized" and latest(), 10, "the restore button")
    equal(maximized["buttonTitle"], "Restore", "the button's title when maximized")
    equal(maximized["corner"], "0px", "the card's corners when maximized")
    click(maximized)
    wait_for(lambda: "MAXIMIZED_VERT" not in s.screen.net_state(window), 10, "the window to restore")
    wait_for(lambda: latest()["button"] == "normal", 10, "the maximize button again")

    _, source_window = start_drag_source(s, ["file://" + urllib.parse.quote(folder)])
    sg = s.screen.geometry(source_window)
    g = s.screen.geometry(window)
    s.screen.run(["xdotool", "mousemove", str(sg["x"] + 100), str(sg["y"] + 100)])
    time.sleep(0.3)
    s.screen.run(["xdotool", "mousedown", "1"])
    target = (g["x"] + 800, g["y"] + 500)
    for i in range(1, 21):
        s.screen.run(["xdotool", "mousemove", str(sg["x"] + 100 + (target[0] - sg["x"] - 100) * i // 20),
                      str(sg["y"] + 100 + (target[1] - sg["y"] - 100) * i // 20)])
        time.sleep(0.05)
    wait_for(lambda: latest()["dropTarget"], 10, "the window to show a drop target")
    s.screen.run(["xdotool", "mouseup", "1"])
    dropped = wait_for(lambda: latest()["workspace"] == folder and latest(), 10, "the workspace field")
    equal(dropped["status"], "Workspace set from the dropped folder.", "the status line")
    equal(dropped["dropTarget"], False, "the drop target shown after the drop")
    check(dropped["corner"] != "0px", "rounded corners when not maximized")
    s.screenshot("sample-ui-after-drop.png")

    # A scan that takes long: the status line counts, Cancel stops it.
    def press(centre):
        g = s.screen.geometry(window)
        s.screen.run(["xdotool", "mousemove", str(g["x"] + int(centre["x"])), str(g["y"] + int(centre["y"]))])
        time.sleep(0.2)
        s.screen.run(["xdotool", "click", "1"])

    press(dropped["scanCentre"])
    counting = wait_for(lambda: latest()["cancelShown"] and re.search(r"… [1-9]\d* s", latest()["status"])
                        and latest(), 15, "the status line to count the seconds of the scan")
    check(folder in counting["status"], f"the status line names the folder: {counting['status']}")
    press(counting["cancelCentre"])
    wait_for(lambda: latest()["status"] == "Scan cancelled.", 5, "the scan to be cancelled")
    check(not latest()["cancelShown"], "Cancel hidden once the scan has ended")


@case()
def dark_theme(s):
    """A desktop that prefers dark (GTK_THEME names a dark variant, as a
    desktop session sets it) answers "dark"; window_queries covers "light"."""
    env = s.app_env()
    env["GTK_THEME"] = "Adwaita:dark"
    s.launch(env=env)
    equal(outcome(s.report("theme")), ("ok", "dark"), "window.theme")
