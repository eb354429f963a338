"""A development build whose web UI does not answer yet: the host's own
waiting page, its Close button, and the UI once its server comes up."""

import time

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case
from driver.session import PORT

UI_URL = f"http://localhost:{PORT}/"


def page_text(s):
    """The shown page's text, as the web view copies it: select all, copy,
    and read the clipboard. Empty while nothing is selectable."""
    s.screen.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"], check_rc=False)
    return s.screen.run(["timeout", "5", "xclip", "-selection", "clipboard", "-o"], check_rc=False)


def nothing_ran(s):
    equal(s.fake_log("node"), [], "engine runs")
    equal(s.fake_log("zenity"), [], "folder dialogs")
    equal(s.opened(), [], "links opened")


@case(server_at_start=False)
def waits_for_ui(s):
    s.fake("scan.stdout", "the report")

    # No server: the waiting page names the UI's URL; its Close button (a
    # link of the app's own origin, no script) closes the window.
    s.launch()
    window = s.window()
    text = wait_for(lambda: "does not answer yet" in (t := page_text(s)) and t, 20,
                    "the waiting page's text")
    check(UI_URL in text, f"the waiting page does not name {UI_URL}: {text!r}")
    s.screenshot("waiting-page.png")
    check(s.app.poll() is None, "the app ended while waiting")
    s.screen.run(["xdotool", "key", "--clearmodifiers", "Tab", "Return"])
    equal(s.exit_status(10), 0, "exit status after Close")
    nothing_ran(s)

    # The server comes up 3 s after the start: the UI is loaded and its
    # calls are answered.
    s.launch()
    window = s.window()
    wait_for(lambda: "does not answer yet" in page_text(s), 20, "the waiting page")
    time.sleep(max(0.0, 3 - (time.monotonic() - s.app_started)))
    server_started = time.monotonic()
    s.start_server(PORT)
    results = s.report("results", timeout=20)["results"]
    shown_after = time.monotonic() - server_started
    equal(outcome(results["telemetry"])[0], "ok", "get_engine_telemetry")
    equal(outcome(results["telemetry"])[1]["version"], "0.2.0-sovereign", "telemetry version")
    equal(outcome(results["scan"]), ("ok", "the report"), "execute_scan")
    check(shown_after < 5, f"the UI came {shown_after:.1f} s after its server")
    print(f"the UI answered {shown_after:.2f} s after its server started")

    # The app's own origin is not the UI's to navigate to: neither the
    # waiting page nor its Close URL does anything for it.
    s.step("own-origin")
    still = s.report("still-here", timeout=20)
    equal(still["href"], UI_URL + "index.html", "the page after navigating to the app's origin")
    check(s.app.poll() is None and s.windows() == [window], "the window closed")
