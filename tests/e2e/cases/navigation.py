"""The window shows the UI and nothing else: a page script, a redirect of the
UI's own server, a plain link and a dropped link cannot put another site in
its place. The other site is the same dev server reached as 127.0.0.1, an
origin of its own, whose page reports if it is ever shown; links the user
asked for go to the desktop's handler instead."""

import time

from cases.queries import start_drag_source
from driver.checks import equal, wait_for
from driver.registry import case

UI_PAGE = "http://localhost:1430/index.html"
ELSEWHERE = "http://127.0.0.1:1430/elsewhere.html"


def foreign_pages(s):
    return [r["href"] for r in s.reports() if r.get("kind") == "foreign-page"]


def loads(s):
    return [r["href"] for r in s.reports() if r.get("kind") == "loaded"]


@case(server_at_start=False)
def navigation_stays(s):
    s.start_server(1430, ["--redirect", f"/away={ELSEWHERE}?redirect"])
    s.launch()
    window = s.window()
    s.report("loaded")

    s.step("script")
    equal(s.report("after-script", timeout=30)["href"], UI_PAGE, "the page after location.href")
    s.step("redirect")
    equal(s.report("after-redirect", timeout=30)["href"], UI_PAGE, "the page after a redirect elsewhere")

    # The user's own click on a plain link: the desktop's handler opens it.
    link = s.report("link")
    g = s.screen.geometry(window)
    s.screen.run(["xdotool", "mousemove", str(g["x"] + link["x"]), str(g["y"] + link["y"])])
    time.sleep(0.2)
    s.screen.run(["xdotool", "click", "1"])
    wait_for(lambda: s.opened(), 10, "the handler to open the clicked link")
    s.step("clicked")
    equal(s.report("after-click")["href"], UI_PAGE, "the page after the click")

    # A link dragged in from another program, as a browser's address bar
    # offers it (_NETSCAPE_URL, which the web view itself takes), then as a
    # URI list (which the shell takes for a file drop).
    for form in (["--netscape-url"], []):
        source, source_window = start_drag_source(s, [*form, f"{ELSEWHERE}?drop"])
        sg = s.screen.geometry(source_window)
        mouse = lambda x, y: s.screen.run(["xdotool", "mousemove", str(x), str(y)])
        mouse(sg["x"] + 100, sg["y"] + 100)
        time.sleep(0.3)
        s.screen.run(["xdotool", "mousedown", "1"])
        target = (g["x"] + 700, g["y"] + 500)
        for i in range(1, 21):
            mouse(sg["x"] + 100 + (target[0] - sg["x"] - 100) * i // 20,
                  sg["y"] + 100 + (target[1] - sg["y"] - 100) * i // 20)
            time.sleep(0.05)
        mouse(*target)
        time.sleep(0.3)
        s.screen.run(["xdotool", "mouseup", "1"])
        time.sleep(1.5)
        source.terminate()
    s.step("dropped")
    equal(s.report("after-drop", timeout=30)["href"], UI_PAGE, "the page after the drops")

    equal(foreign_pages(s), [], "pages of another origin the window showed")
    equal(loads(s), [UI_PAGE], "loads of the UI page")
    equal(s.opened(), [f"{ELSEWHERE}?click"], "what the desktop's handler opened")


