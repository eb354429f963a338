"""What pages other than the UI source's own top-level page get: pages of
other origins, frames; and the content security policy every page runs under."""

import time

from driver.checks import check, equal, outcome
from driver.registry import case


def nothing_ran(s):
    check(all("/forged" not in args for args in s.fake_log("node")), "a forged call ran the engine")
    equal(s.fake_log("zenity"), [], "folder dialogs")
    equal(s.opened(), [], "links opened")


@case()
def foreign_origin(s):
    s.start_server(1431)  # same pages, another origin
    s.launch()
    s.report("ready")
    s.step("go")
    # The page's navigations to another port and another host are refused.
    equal(s.report("stayed", timeout=30)["href"], "http://localhost:1430/index.html", "the page after leaving")
    equal([r for r in s.reports() if r.get("kind") in ("foreign", "other-host")], [],
          "pages of another origin shown")
    equal(s.fake_log("node"), [], "engine runs")
    nothing_ran(s)


@case()
def frames(s):
    s.launch()
    result = s.report("frames", timeout=30)
    equal(result["main world native channels"], [], "web view channels in the page's own world")
    equal(result["handles in the page API"], [], "handles reachable through the page API")
    same = result["same-origin frame"]
    check(same is not None, "the same-origin frame never reported")
    equal(same["api"], "undefined", "page API inside a frame")
    equal(same["native"], [], "web view channels inside a frame")
    equal(result["cross-origin frame ran"], False, "script of the cross-origin frame ran")
    equal(result["hijacked"], [], "frames whose port the page API adopted")
    equal(result["inline frame"], "inline document", "the srcdoc frame's text")
    equal(outcome(result["after forging"]), ("ok", "0.2.0-sovereign"),
          "the page's own call after the frames tried to forge")
    time.sleep(0.5)
    nothing_ran(s)


@case(builds=("dev", "production"))
def csp(s):
    s.launch()
    result = s.report("csp")
    equal(result["inline script ran"], False, "inline script")
    equal(result["eval"], "blocked", "eval")
    equal(result["foreign fetch"], "blocked", "fetch from another origin")
    equal(result["own fetch"], 200, "fetch from the page's own origin")
    equal(result["data image"], "loaded", "data: image")
    check({"script-src", "connect-src"} <= set(result["violations"]),
          f"violations reported: {result['violations']}")
