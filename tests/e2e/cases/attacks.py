"""What a hostile page may try against the host: arguments that would reach
the desktop cut short or not at all as text, and a window kept open by a page
that keeps calling after its close."""

import time

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case


@case()
def hostile_arguments(s):
    s.launch()
    page = s.report("results")
    results = page["results"]
    expected = {
        # The access check refuses it first; the opener would refuse it too.
        "nul in url": ("err", "Command opener.open_url refused: the URL contains a NUL character"),
        "nul in path": ("err", "invalid args `path` for command `opener.reveal_item_in_dir`: "
                               "a NUL character cannot be passed on"),
        "upper-case scheme": ("ok", None),
        "mixed-case scheme": ("ok", None),
        "upper-case file scheme": ("err", "Command opener.open_url not allowed by ACL"),
        "new line in url": ("err", "invalid args `url` for command `opener.open_url`: the URL holds "
                                   "the control character U+000A, which cannot be passed on"),
        "line separator in url": ("err", "invalid args `url` for command `opener.open_url`: the URL "
                                         "holds the space character U+2028, which cannot be passed on; "
                                         "percent-encode it"),
        "mail attachment": ("err", "invalid args `url` for command `opener.open_url`: a mailto: URL "
                                   "cannot ask for a file to be attached (parameter `%41ttach`)"),
        "throwing name": ("err", "Error: no name"),
        "doubly throwing name": ("err", "the value cannot be turned into text"),
        "lone surrogate in arguments": (
            "err", "invalid args `workspacePath` for command `execute_scan`: the text holds a "
                   "lone UTF-16 surrogate, which is not Unicode"),
        "lone surrogate in name": ("err", "Command execute_scan\udc00 not found"),
    }
    for label, want in expected.items():
        equal(outcome(results[label]), want, label)
    equal(outcome(results["nul in scan path"])[0], "err", "a scan of a path with a NUL")
    environ = outcome(results["reveal of the environment"])
    equal(environ[0], "err", "reveal of the environment")
    check(environ[1].startswith("an item under /proc cannot be shown: /tmp/../proc/self/environ"),
          "reveal of the environment: " + environ[1])
    # Every refusal reaches the page as a plain string.
    equal({label for label, kind in page["types"].items() if kind != "string"},
          {"upper-case scheme", "mixed-case scheme"}, "answers that are not error strings")

    opened = ["HTTPS://example.com/Upper", "MailTo:mixed@example.com"]
    wait_for(lambda: len(s.opened()) >= len(opened), 10, "the default handler's runs")
    time.sleep(0.5)
    equal(sorted(s.opened()), sorted(opened), "what the handler opened")
    equal(s.fake_log("node"), [], "engine runs")


@case()
def close_under_load(s):
    s.fake("scan.stdout", "{}")
    s.launch()
    s.window()
    s.report("loop-started")
    time.sleep(1)
    s.step("close")
    closing = time.monotonic()
    equal(s.exit_status(10), 0, "exit status after the close")
    took = time.monotonic() - closing
    # The page polls for the step every 100 ms; the rest is the close itself
    # (about 0.1 s here, over 3 s while the page's calls held it open).
    check(took < 1.5, f"the window took {took:.1f} s to close")
    scans = [args[2] for args in s.fake_log("node") if args[1] == "scan"]
    check("/w/before" in scans, f"the scans before the close: {scans[:5]}")
    equal([path for path in scans if path not in ("/w/first", "/w/before")], [],
          "scans run after the close was answered")


@case()
def builtin_hooks(s):
    """A page whose first script hooks every built-in the page API could use
    (pages/builtin-hooks.js), pollutes Object.prototype.bytes and gives
    arrays an old library's toJSON, and forges an answer and a drop with
    whatever its hooks learn."""
    s.fake("scan.stdout", "marker-answer report\n")
    s.launch()
    page = s.report("results", timeout=30)
    outcomes = page["outcomes"]
    equal(outcome(outcomes["scan"]), ("ok", "marker-answer report\n"), "the scan's answer")
    equal(outcome(outcomes["bytes"]), (
        "err", "invalid args `workspacePath` for command `execute_scan`: command execute_scan expected "
               "a value for key workspacePath but the IPC call used a bytes payload"), "a bytes call")
    equal(page["types"]["array answer"], "array", "an array answer")
    equal(len(outcomes["array answer"]["value"]), 1, "the monitors of the virtual screen")
    equal(outcome(outcomes["refused"]), ("err", "Command window.set_title not allowed by ACL"), "a refused call")
    equal(outcome(outcomes["unknown"]), ("err", "Command no_such_command not found"), "an unknown command")
    for label in ("drop listener", "ping listener"):
        equal(outcome(outcomes[label]), ("ok", "a function"), label)
    equal(outcome(outcomes["emit"]), ("ok", None), "the emit")
    equal([(ping["event"], ping["payload"], ping["fromHost"]) for ping in page["pings"]],
          [("e2e/ping", {"list": [1, 2, 3], "text": "marker-call"}, False)], "the page's own event")
    equal(page["drops"], [], "drops the page saw")
    # Each call went out as made: the scan ran on the path the page gave,
    # once, and the bytes call did not turn into a scan.
    equal([args[1:] for args in s.fake_log("node")], [["scan", "/w/marker-call", "--json"]], "engine runs")

    log = page["log"]
    check(any("hooks in place" in entry for entry in log), "the hooks were not in place")
    leaks = [entry for entry in log if any(mark in entry for mark in (
        "marker-call", "marker-answer", "tessaly-call-", "tessaly-answer-", "tessaly-value-",
        "tessaly-event-", '"call":', '"secret"'))]
    equal(leaks, [], "what the hooks saw of calls and answers")
