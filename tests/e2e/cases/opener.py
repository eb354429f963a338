"""The link opener: URLs the page asks to open, revealing a file, and link
clicks the shell takes over. What was opened is read from the session's
recording default handler."""

import os
import time

from driver.checks import equal, outcome, wait_for
from driver.registry import case

REFUSED_URL = ("err", "Command opener.open_url not allowed by ACL")


@case()
def open_url(s):
    s.launch()
    results = s.report("results")["results"]
    reveal_target = os.path.join(s.work, "tessaly.bundle.cjs")
    s.step("reveal", {"path": reveal_target})
    reveal = s.report("revealed")
    for label in ["https", "mailto", "http", "tel"]:
        equal(outcome(results[label]), ("ok", None), label)
    for label in ["file", "javascript", "data", "ftp"]:
        equal(outcome(results[label]), REFUSED_URL, label)
    equal(outcome(results["no url"]),
          ("err", "invalid args `url` for command `opener.open_url`: "
                  "command opener.open_url missing required key url"), "no url")
    equal(outcome(reveal["answer"]), ("ok", None), "reveal answer")
    equal(outcome(reveal["missing"])[0], "err", "reveal of a missing path")
    urls = ["https://example.com/a?b=c#d", "mailto:someone@example.com?subject=Hi",
            "http://example.org/", "tel:+15551234"]
    wait_for(lambda: len(s.opened()) >= len(urls) + 1, 10, "the default handler's runs")
    time.sleep(0.5)
    opened = s.opened()
    # GIO hands a local folder to the handler as a path.
    folders = [o for o in opened if o.startswith("/") or o.startswith("file:")]
    equal([f.removeprefix("file://").rstrip("/") for f in folders], [s.work], "folder revealed")
    equal(sorted(o for o in opened if o not in folders), sorted(urls), "URLs the handler opened")


@case()
def link_clicks(s):
    s.launch()
    cases = s.report("clicks")["cases"]
    # The page's own clicks are untrusted: the shell takes none over, even
    # those its rules would take. The one cancelled by the time the page's
    # window listener ran was cancelled by the link's own handler.
    equal(set(cases), {"blank https", "plain https", "ctrl mailto", "shift http", "blank tel",
                       "blank file", "blank ftp", "middle button", "alt", "meta", "ctrl and alt",
                       "cancelled earlier", "span inside link", "link in shadow root",
                       "host in link", "nearest link without href", "a.click()"},
          "the page's clicks")
    cancelled = {label for label, was_cancelled in cases.items() if was_cancelled}
    equal(cancelled, {"cancelled earlier"}, "clicks cancelled before the page's last listener")
    # The user's clicks through X: Super held is Meta to the rule, so that
    # click is left to the web view (which opens no new window); the plain
    # click on a target="_blank" link and the Ctrl click on a plain one are
    # intercepted.
    window = s.window()
    g = s.screen.geometry(window)
    link = s.report("real-link")
    s.screen.run(["xdotool", "mousemove", str(g["x"] + link["superX"]), str(g["y"] + link["superY"])])
    s.screen.run(["xdotool", "keydown", "Super_L", "click", "1", "keyup", "Super_L"])
    s.screen.run(["xdotool", "mousemove", str(g["x"] + link["x"]), str(g["y"] + link["y"])])
    s.screen.run(["xdotool", "click", "1"])
    s.screen.run(["xdotool", "mousemove", str(g["x"] + link["ctrlX"]), str(g["y"] + link["ctrlY"])])
    s.screen.run(["xdotool", "keydown", "Control_L", "click", "1", "keyup", "Control_L"])
    urls = {"https://example.com/real-click", "https://example.com/ctrl-click"}
    wait_for(lambda: set(s.opened()) >= urls, 10, "the handler to open every intercepted link")
    time.sleep(0.5)
    equal(sorted(s.opened()), sorted(urls), "what the handler opened")
    s.step("still-here")
    equal(s.report("still-here")["href"], "http://localhost:1430/index.html", "the page stayed")
