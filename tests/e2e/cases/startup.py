"""The app starts: its window, and a second instance beside the first."""

import re
import time

from driver.checks import check, equal, wait_for
from driver.registry import case
from driver.screen import SIZE


@case(builds=("dev", "production"))
def startup(s):
    # Arguments are ignored: the app starts the same with or without them.
    s.launch(arguments=["--width", "10", "http://example.invalid/"])
    ready = s.report("ready")
    first_report = time.monotonic() - s.app_started
    window = s.window()
    geometry = s.screen.geometry(window)
    equal((geometry["width"], geometry["height"]), (1440, 880), "size")
    equal((geometry["x"], geometry["y"]),
          ((SIZE[0] - 1440) // 2, (SIZE[1] - 880) // 2), "position (centred)")
    equal(geometry["depth"], 32, "visual depth (transparent window)")
    check(geometry["viewable"], "the window is not viewable")

    prop = lambda name: s.screen.prop(window, name)
    hints = prop("WM_NORMAL_HINTS")
    check("program specified minimum size: 1380 by 820" in hints, f"minimum size hints: {hints}")
    check("maximum size" not in hints, f"a maximum size is set: {hints}")
    motif = prop("_MOTIF_WM_HINTS")
    fields = [int(v, 0) for v in re.findall(r"0x[0-9a-f]+|\d+", motif.split("=", 1)[1])]
    check(fields[0] & 2 and fields[2] == 0, f"decorations are not off: {motif}")
    equal(prop("_NET_FRAME_EXTENTS").split("=")[-1].strip(), "0, 0, 0, 0", "frame extents")
    check("Icon (32 x 32)" in s.screen.run(["xprop", "-id", window, "_NET_WM_ICON"]),
          "no 32 px window icon")
    check('"main"' in prop("WM_WINDOW_ROLE"), "window role is not the label main")
    check("SKIP_TASKBAR" not in s.screen.net_state(window), "the window skips the taskbar")
    equal(s.screen.focused(), window, "focused window")
    equal(ready["title"], "Tessaly test page", "page title seen by the page")

    # The page paints its known colour where the window is.
    shot = s.screenshot("startup.png")
    centre = s.screen.pixel(shot, geometry["x"] + 720, geometry["y"] + 440)
    equal(centre, "srgb(18,52,86)", "pixel at the window's centre")
    outside = s.screen.pixel(shot, 20, 20)
    check(outside != centre, "the page colour is outside the window too")
    print(f"start-up to the page's first report: {first_report:.2f} s")


@case()
def second_instance(s):
    first = s.launch()
    s.report("ready")
    second = s.launch()
    wait_for(lambda: len(s.windows()) == 2, 20, "a second main window")
    wait_for(lambda: len([r for r in s.reports() if r.get("kind") == "ready"]) == 2, 20,
             "the second page")
    check(first.poll() is None and second.poll() is None, "an instance ended")
    check(first.pid != second.pid, "one process")
