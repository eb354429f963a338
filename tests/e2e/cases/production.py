"""A production build: the UI carried inside the app and served from its own
origin, with no dev server; the dev server's origin is trusted with nothing."""

import time

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case

CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: blob:; connect-src 'self'")


@case(builds=("production",))
def carried_ui(s):
    # A dev server on 1430 with the same pages: its origin must not be the UI.
    s.serve_pages()
    s.start_server(1430)
    s.launch()
    carried = s.report("carried")
    equal(carried["origin"], "tessaly://localhost", "origin of the carried page")
    for path, status in carried["statuses"].items():
        want = 200 if path in ("/index.html", "/", "/harness.js", "/style.css") else 404
        equal(status, want, f"status of {path}")
    check(len(carried["statuses"]) == 12, f"paths tried: {sorted(carried['statuses'])}")
    for path, headers in carried["headers"].items():
        equal(headers["csp"], CSP, f"policy header of {path}")
    equal(carried["headers"]["/harness.js"]["type"], "text/javascript; charset=utf-8", "script type")
    equal(carried["headers"]["/style.css"]["type"], "text/css; charset=utf-8", "style type")
    equal(carried["headers"]["/index.html"]["type"], "text/html; charset=utf-8", "page type")

    # The page's navigation to the dev server's page (the same scenario) is
    # refused: the window keeps the carried UI.
    s.step("go")
    equal(s.report("stayed", timeout=30)["href"], "tessaly://localhost/index.html", "the page after leaving")
    equal([r for r in s.reports() if r.get("kind") == "dev-server"], [], "the dev server's page shown")
    equal(s.fake_log("node"), [], "engine runs")


@case(with_server=False, builds=("production",))
def carried_sample_ui(s):
    """The production app that carries the sample UI shows it with no server at all."""
    s.screen.fill_desktop("#ff00ff")
    s.launch(program=s.tools.sample_app)
    window = s.window()
    geometry = s.screen.geometry(window)
    equal((geometry["width"], geometry["height"]), (1440, 880), "size")

    def painted():
        shot = s.screenshot("sample-ui.png")
        # The sample UI's card and text: many colours where an empty window
        # would show only the magenta desktop.
        return s.screen.colours(shot, geometry) > 50 and shot
    shot = wait_for(painted, 20, "the sample UI painted")
    inside = s.screen.pixel(shot, geometry["x"] + 300, geometry["y"] + 300)
    check(inside != "srgb(255,0,255)", f"the desktop shows through the window: {inside}")
    check(s.app.poll() is None, "the app ended")


def viewable_windows(s):
    """Every mapped window on the screen, menus and dialogs included."""
    tree = s.screen.run(["xwininfo", "-root", "-children"])
    ids = [line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")]
    return {w for w in ids if "IsViewable" in s.screen.run(["xwininfo", "-id", w], check_rc=False)}


@case(builds=("dev", "production"))
def desktop_defaults(s):
    """A production build is a desktop app: no developer tools, a context
    menu with editing items only (none on the page itself), and no key or
    mouse button that reloads, goes back or forward, prints or inspects. A
    development build keeps the browser's menu and the developer tools."""
    s.launch()
    window = s.window()
    ready = s.report("ready")
    second = "index.html?second"
    wait_for(lambda: s.screen.focused() == window, 10, "the focus on the window")
    g = s.screen.geometry(window)
    at = lambda x, y: s.screen.run(["xdotool", "mousemove", str(g["x"] + x), str(g["y"] + y)])
    before = viewable_windows(s)

    def shown_after(action, settle=1.5):
        action()
        time.sleep(settle)
        shown = viewable_windows(s) - before
        s.screen.run(["xdotool", "key", "Escape"])
        wait_for(lambda: not (viewable_windows(s) - before) or None if shown else True, 10, "the menu to close")
        return shown

    # A right click on the page itself: the browser's menu (Back, Forward,
    # Reload, ...) in a development build, nothing in a production build.
    on_page = shown_after(lambda: (at(900, 600), s.screen.run(["xdotool", "click", "3"])))
    equal(bool(on_page), not s.production, "a context menu on the page")
    # In the text field: its editing items, in both builds.
    in_field = shown_after(lambda: (at(ready["input"]["x"], ready["input"]["y"]),
                                    s.screen.run(["xdotool", "click", "3"])))
    check(in_field, "no context menu in the text field")

    if s.production:
        at(900, 600)
        s.screen.run(["xdotool", "click", "1"])  # the page, not the field, has the keys
        for keys in ("F5", "ctrl+r", "ctrl+shift+r", "shift+F5", "alt+Left", "alt+Right", "BackSpace",
                     "alt+Home", "ctrl+p", "ctrl+s", "ctrl+u", "ctrl+n", "ctrl+t", "F12", "ctrl+shift+i",
                     "ctrl+shift+c", "ctrl+shift+j", "ctrl+plus", "ctrl+minus"):
            s.screen.run(["xdotool", "key", keys])
            time.sleep(0.2)
        for button in ("8", "9"):  # a mouse's back and forward buttons
            s.screen.run(["xdotool", "click", button])
            time.sleep(0.2)
        time.sleep(1.5)
        equal(viewable_windows(s) - before, set(), "windows the keys and buttons opened")

    s.step("devtools")
    devtools = s.report("devtools", timeout=30)
    equal(outcome(devtools["answer"]), ("ok", None), "the page's toggle of the developer tools")
    # Docked in the window (the page's height shrinks) or a window of their own.
    opened = devtools["heightAfter"] < devtools["heightBefore"] or bool(viewable_windows(s) - before)
    equal(opened, not s.production, f"the developer tools shown ({devtools})")
    s.step("done")
    check(s.report("done")["href"].endswith(second), "the page left its place")
    loaded = [r["href"] for r in s.reports() if r.get("kind") == "loaded"]
    equal(len(loaded), 2, f"loads of the page: {loaded}")
