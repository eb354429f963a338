"""Images and menus as the real page sees them: images round-tripped through
the host, context menus and a menu bar drawn by GTK and clicked with the
mouse, Copy filling the X clipboard, and the page's handles gone after a
reload."""

import os
import re
import struct
import time

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case

PNG = bytes([
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0xbf, 0xbe, 0x81, 0xe1, 0x3f, 0x00, 0x11, 0x77, 0x03, 0xfd, 0x75, 0x04,
    0x3a, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82])
PNG_RGBA = [255, 0, 0, 255, 127, 128, 0, 255]


def bitmap_icon():
    """A 1 × 2 icon file whose entry is a 32-bit bitmap: top (1, 2, 3, 255),
    bottom (16, 32, 48, 128)."""
    dib = struct.pack("<IiiHHIIiiII", 40, 1, 4, 1, 32, 0, 0, 0, 0, 0, 0)
    dib += bytes([0x30, 0x20, 0x10, 0x80, 3, 2, 1, 255])
    return struct.pack("<HHH", 0, 1, 1) + bytes([1, 2, 0, 0]) + \
        struct.pack("<HHII", 1, 32, len(dib), 22) + dib


def top_windows(s):
    return set(re.findall(r"^\s+(0x[0-9a-f]+)", s.screen.run(["xwininfo", "-root", "-children"]), re.M))


def new_popup(s, before):
    """The menu that has come onto the screen since `before` was taken."""
    def find():
        for window in top_windows(s) - before:
            g = s.screen.geometry(window)
            if g["viewable"] and g["width"] > 20 and g["height"] > 10:
                return g
        return None
    return wait_for(find, 10, "a menu on the screen")


def click(s, x, y):
    s.screen.run(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.4)
    s.screen.run(["xdotool", "click", "1"])


@case()
def menus_and_images(s):
    icon = os.path.join(s.dir, "icon.ico")
    with open(icon, "wb") as out:
        out.write(bitmap_icon())
    s.launch()
    window = s.window()
    s.step("images", {"icoPath": icon})
    answers = s.report("images")["answers"]
    expected = {
        "new rgba": ("ok", [9, 8, 7, 6, 5, 4, 3, 2]),
        "new size": ("ok", {"width": 2, "height": 1}),
        "array rgba": ("ok", PNG_RGBA),
        "body rgba": ("ok", PNG_RGBA),
        "path size": ("ok", {"width": 1, "height": 2}),
        "path rgba": ("ok", [1, 2, 3, 255, 16, 32, 48, 128]),
        "short rgba": ("err", "invalid args `rgba` for command `image.new`: "
                              "expected 4 × width × height = 4 bytes of RGBA, got 3"),
        "huge": ("err", "invalid args `width` for command `image.new`: an image of 100000 × 100000 "
                        "pixels is larger than the 8192 pixels a side and 16777216 pixels in all "
                        "that the shell takes"),
        "close": ("ok", None),
        "ids differ": ("ok", 5),
    }
    for label, answer in expected.items():
        equal(outcome(answers[label]), answer, label)
    truncated = outcome(answers["truncated"])
    check(truncated[0] == "err" and truncated[1].startswith("cannot decode the PNG image: "),
          f"truncated PNG: {truncated}")
    closed = outcome(answers["closed size"])
    check(closed[0] == "err" and closed[1].endswith("is not an image of this page"),
          f"closed image: {closed}")

    # The context menu at (100, 120) over the page: its second item is the check item.
    g = s.screen.geometry(window)
    before = top_windows(s)
    s.step("popup")
    equal(outcome(s.report("popped")), ("ok", None), "menu.popup")
    menu = new_popup(s, before)
    check(abs(menu["x"] - (g["x"] + 100)) <= 2 and abs(menu["y"] - (g["y"] + 120)) <= 2,
          f"menu at {menu}, window at {g}")
    click(s, menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] * 3 // 4)
    s.report("checked", timeout=10)

    # Copy from a menu at the pointer.
    s.screen.run(["xdotool", "mousemove", str(g["x"] + 400), str(g["y"] + 300)])
    time.sleep(0.3)
    before = top_windows(s)
    s.step("copy")
    equal(outcome(s.report("copy-popped")), ("ok", None), "menu.popup at the pointer")
    menu = new_popup(s, before)
    check(abs(menu["x"] - (g["x"] + 400)) <= 2 and abs(menu["y"] - (g["y"] + 300)) <= 2,
          f"menu at {menu}, pointer at {g['x'] + 400},{g['y'] + 300}")
    click(s, menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] // 2)
    wait_for(lambda: s.screen.run(["xclip", "-o", "-selection", "clipboard"], check_rc=False)
             == "Scan report: 3 findings", 10, "the copied text on the clipboard")

    # The menu bar: above the page, the window the same size.
    s.step("bar")
    bar = s.report("bar")
    equal(outcome(bar["set"]), ("ok", None), "menu.set_as_window_menu")
    check(0 < bar["before"] - bar["after"] < 60, f"page height {bar['before']} -> {bar['after']}")
    time.sleep(0.5)
    equal(s.screen.geometry(window), g, "window geometry with the menu bar")
    before = top_windows(s)
    click(s, g["x"] + 20, g["y"] + (bar["before"] - bar["after"]) // 2)
    submenu = new_popup(s, before)
    click(s, submenu["x"] + submenu["width"] // 2, submenu["y"] + submenu["height"] // 2)
    s.report("bar-checked", timeout=10)

    s.step("reload")
    after = s.report("after-reload")
    old = outcome(after["old"])
    equal(old, ("err", f"resource {after['rid']} is not an image of this page"), "handle after reload")
    fresh = outcome(after["fresh"])
    check(fresh[0] == "ok" and fresh[1] > after["rid"], f"new handle after reload: {fresh}")


@case()
def wide_menu_bar(s):
    """A menu bar far wider than the screen: the window keeps its size, the
    page loses only the bar's usual height, the bar's first item still opens
    its submenu and the wheel brings later items under the pointer."""
    s.launch()
    window = s.window()
    g = s.screen.geometry(window)
    equal((g["width"], g["height"]), (1440, 880), "the window before the menu bar")

    def window_kept(what):
        time.sleep(0.5)
        now = s.screen.geometry(window)
        equal((now["x"], now["y"], now["width"], now["height"]), (g["x"], g["y"], 1440, 880),
              f"the window with {what}")

    # As many items as GTK once tried to lay out past its 32767 pixel limit.
    s.step("window-menu", {"count": 5000})
    bar = s.report("window-menu", timeout=60)
    equal(outcome(bar["set"]), ("ok", None), "menu.set_as_window_menu")
    before, after = bar["before"], bar["after"]
    equal(after["width"], before["width"], "page width with the menu bar")
    taken = before["height"] - after["height"]
    check(0 < taken < 60, f"page height {before['height']} -> {after['height']}")
    window_kept("a 5000 item menu bar")

    def click_bar(after_wheel, item_id):
        """Turns the wheel over the bar's first item, opens the bar item then
        there and clicks its submenu's item."""
        x, y = g["x"] + 20, g["y"] + taken // 2
        s.screen.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.4)
        s.screen.run(["xdotool", "click", "--repeat", "5", "--delay", "50", after_wheel])
        time.sleep(0.3)
        # A submenu shown before keeps its X window, unmapped while closed.
        shown = {w for w in top_windows(s) if s.screen.geometry(w)["viewable"]}
        click(s, x, y)
        submenu = new_popup(s, shown)
        click(s, submenu["x"] + submenu["width"] // 2, submenu["y"] + submenu["height"] // 2)
        wait_for(lambda: [r for r in s.reports() if r["kind"] == "clicked"][-1:] == [
            {"kind": "clicked", "id": item_id}], 10, f"a click on {item_id}")

    # The wheel scrolls the bar, turned down or right (X buttons 5, 7): the
    # same spot then holds a later item; turned up or left (4, 6), the first.
    for later, first in (("5", "4"), ("7", "6")):
        click_bar(later, "wide")
        click_bar(first, "first")

    s.step("app-menu", {"count": 300})
    app = s.report("app-menu", timeout=30)
    equal(outcome(app["set"]), ("ok", None), "menu.set_as_app_menu")
    equal(app["after"], after, "page size with the app menu's bar")
    window_kept("a 300 item app menu")

    criticals = [line for line in s.app_errors().splitlines() if "CRITICAL" in line]
    equal(criticals, [], "GTK or GLib criticals on the app's standard error")
