"""Window control from the page: the operations it may call, dragging and
the resize edges, the operations the access policy refuses, and the shadow
where the window manager shows one."""

import re
import subprocess
import time

from driver.checks import check, equal, outcome, wait_for
from driver.processes import spawn
from driver.registry import case
from driver.screen import SIZE
from driver.session import TITLE


@case()
def window_control(s):
    s.launch()
    s.report("ready")
    window = s.window()
    before = s.screen.geometry(window)

    def after(step, kind):
        s.step(step)
        result = s.report(kind)
        equal(outcome(result), ("ok", None), f"answer to {step}")

    def maximized():
        state = s.screen.net_state(window)
        return "MAXIMIZED_VERT" in state and "MAXIMIZED_HORZ" in state

    after("maximize", "maximized")
    wait_for(maximized, 5, "the window to be maximized")
    wait_for(lambda: s.screen.geometry(window)["width"] == SIZE[0], 5, "the maximized width")
    after("unmaximize", "unmaximized")
    wait_for(lambda: not maximized(), 5, "the window to be restored")
    wait_for(lambda: s.screen.geometry(window) == before, 5, "the window's old place and size")
    after("toggle", "toggled")
    wait_for(maximized, 5, "toggle to maximize")
    after("toggle-again", "toggled-again")
    wait_for(lambda: not maximized(), 5, "toggle to restore")

    after("minimize", "minimized")
    wait_for(lambda: s.screen.wm_state(window) == "Iconic", 5, "the window to be minimized")
    # Focus brings a minimized window back.
    after("focus", "focused")
    wait_for(lambda: s.screen.wm_state(window) == "Normal", 5, "set_focus to restore the window")
    wait_for(lambda: s.screen.focused() == window, 5, "the focus")

    s.step("close")
    equal(s.exit_status(15), 0, "exit status after window.close")


@case()
def drag_and_resize(s):
    s.launch()
    s.report("ready")
    window = s.window()
    geometry = lambda: s.screen.geometry(window)
    start = geometry()

    def drag(x, y, dx, dy):
        s.screen.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        s.screen.run(["xdotool", "mousedown", "1"])
        time.sleep(0.5)
        for i in range(1, 11):
            s.screen.run(["xdotool", "mousemove", str(x + dx * i // 10), str(y + dy * i // 10)])
            time.sleep(0.05)
        time.sleep(0.3)
        s.screen.run(["xdotool", "mouseup", "1"])
        time.sleep(0.5)

    # The page's title bar starts a window drag on mouse down.
    drag(start["x"] + 700, start["y"] + 20, 150, 80)
    def moved_geometry():
        now = geometry()
        return now if now["x"] != start["x"] else None
    moved = wait_for(moved_geometry, 5, "the window to move")
    equal((moved["x"] - start["x"], moved["y"] - start["y"]), (150, 80), "drag offset")
    equal(s.report("drag")["answer"], {"ok": True, "value": None}, "start_dragging answer")

    # The right edge: shrinking stops at the minimum width, growing has no limit.
    right = moved["x"] + moved["width"] - 2
    middle = moved["y"] + 400
    drag(right, middle, -300, 0)
    narrow = geometry()
    equal(narrow["width"], 1380, "width after dragging the right edge 300 px in")
    drag(narrow["x"] + narrow["width"] - 2, middle, 120, 0)
    equal(geometry()["width"], 1500, "width after dragging the right edge 120 px out")
    # The bottom edge stops at the minimum height.
    g = geometry()
    drag(g["x"] + 600, g["y"] + g["height"] - 2, 0, -200)
    equal(geometry()["height"], 820, "height after dragging the bottom edge 200 px up")
    check(not any(r.get("kind") == "edge-press" for r in s.reports()),
          "the page saw a press on the resize border")


REFUSED = ["window.set_size", "window.set_position", "window.hide", "window.show",
           "window.unminimize", "window.set_title", "window.set_decorations",
           "window.set_min_size", "window.create", "webview.create_webview",
           "opener.open_path", "opener.default_open_path"]


@case()
def refused(s):
    s.launch()
    window = s.window()
    reported = s.report("results")
    results = reported["results"]
    equal(reported["popup"], None, "what window.open gave the page")
    for name in REFUSED:
        equal(outcome(results[name]), ("err", f"Command {name} not allowed by ACL"), name)
    time.sleep(0.5)
    g = s.screen.geometry(window)
    equal((g["x"], g["y"], g["width"], g["height"], g["viewable"]), (240, 100, 1440, 880, True),
          "the window after the refused calls")
    equal(s.screen.wm_state(window), "Normal", "window state")
    equal(s.windows(), [window], "windows on the screen")
    check(f'"{TITLE}"' in s.screen.prop(window, "_NET_WM_NAME"), "the title changed")


@case(window_manager="xfwm4")
def window_shadow(s):
    # A white window behind ours, for the shadow to show on.
    backdrop = spawn(["xmessage", "-bg", "white", "-geometry",
                      f"{SIZE[0]}x{SIZE[1]}+0+0", " "], env=s.screen.env(),
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.processes.append(backdrop)
    wait_for(lambda: s.screen.windows("xmessage"), 10, "the white window behind")
    s.launch()
    s.report("ready")
    window = s.window()

    def extents():
        value = s.screen.prop(window, "_GTK_FRAME_EXTENTS")
        return [int(v) for v in value.split("=")[-1].split(",")] if "=" in value else None

    left, right, top, bottom = wait_for(extents, 10, "the frame extents of the shadow")
    check(min(left, right, top, bottom) > 0, f"a side without shadow: {extents()}")
    g = s.screen.geometry(window)
    # The content keeps its size and stays centred; the shadow lies outside.
    equal((g["width"] - left - right, g["height"] - top - bottom), (1440, 880), "content size")
    content_x, content_y = g["x"] + left, g["y"] + top
    check(abs(content_x + 720 - SIZE[0] // 2) <= 3 and abs(content_y + 440 - SIZE[1] // 2) <= 3,
          f"content not centred: at {content_x}, {content_y}")
    # The minimum is the content's: the window's adds the shadow.
    hints = s.screen.prop(window, "WM_NORMAL_HINTS")
    minimum = f"minimum size: {1380 + left + right} by {820 + top + bottom}"
    check(minimum in hints, f"expected {minimum}: {hints}")

    # The page reports before its first frame reaches the screen: the
    # centre takes the page's colour within a few seconds.
    centre_colour = "srgb(18,52,86)"

    def painted():
        shot = s.screenshot("window-shadow.png")
        return shot if s.screen.pixel(shot, content_x + 720, content_y + 440) == centre_colour else None

    shot = wait_for(painted, 5, f"the page's colour {centre_colour} at the content's centre", interval=0.2)
    grey = lambda x, y: int(re.search(r"\d+", s.screen.pixel(shot, x, y)).group())
    far = grey(content_x - left - 40, content_y + 440)
    near = grey(content_x - 2, content_y + 440)
    below = grey(content_x + 720, content_y + 880 + 2)
    equal(far, 255, "the white backdrop away from the window")
    check(near < far - 20 and below < far - 20,
          f"no shadow beside the content: {near} left, {below} below, {far} away")

    # Maximized, the window fills the screen and drops its shadow.
    s.step("maximize")
    equal(outcome(s.report("maximized")), ("ok", None), "answer to maximize")
    wait_for(lambda: s.screen.geometry(window)["width"] == SIZE[0], 5, "the maximized width")
    equal(extents(), [0, 0, 0, 0], "frame extents when maximized")
    s.step("close")
    equal(s.exit_status(15), 0, "exit status after window.close")
