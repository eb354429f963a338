"""A development build that waits for its web UI: its own waiting page."""

import os
import time

from driver import network
from driver.checks import check, wait_for
from driver.registry import case
from driver.standin import POLICY_HEADER, UI_ORIGIN, UI_PAGE

WAITING_PAGE = "https://tessaly.localhost/__tessaly/waiting"
CLOSE_URL = "https://tessaly.localhost/__tessaly/close"


@case(own_network=True)
def waiting(s):
    """The development app with nothing on port 1430 (a network namespace of
    its own): the UI's document answered 502 and the window on its own
    waiting page, served from the app's host name with the policy and no page
    script; the UI page loaded again once a server answers; the Close link
    closes the window from the waiting page only."""
    with s.prefix() as prefix:
        runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
        prefix.idle()
        with prefix.start_app(runtime=runtime) as app:
            wait_for(lambda: app.navigations(UI_PAGE), 90, "the navigation to the UI page")

            # No server: the UI's document is answered 502, and the window
            # goes to its own waiting page.
            runtime.send({"op": "web_resource", "uri": UI_PAGE})
            served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == UI_PAGE)
            check(served["response"]["status"] == 502, f"the UI's document without a server: {served}")
            waiting = wait_for(lambda: app.navigations(WAITING_PAGE), 20, "the navigation to the waiting page")
            check(not waiting[0]["cancelled"], f"the waiting page's navigation was cancelled: {waiting}")
            runtime.send({"op": "web_resource", "uri": WAITING_PAGE})
            served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == WAITING_PAGE)
            content = runtime.entries("call", "CreateWebResourceResponse")[-1].get("content") or ""
            check(served["filtered"] and served["response"]["status"] == 200 and
                  POLICY_HEADER in served["response"]["headers"], f"the waiting page's answer: {served}")
            check("does not answer yet" in content and "http://localhost:1430/" in content and
                  "<script" not in content, f"the waiting page: {content!r}")
            # The page scripts run only on the UI's origin, never on the app's own.
            for entry in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated"):
                check(entry["script"].startswith(f'if (window === window.top && location.origin === "{UI_ORIGIN}")'),
                      "a page script runs outside the UI's top-level pages")
            # A page cannot take the window to the waiting page on its own.
            runtime.send({"op": "navigation", "uri": WAITING_PAGE})
            check(wait_for(lambda: app.navigations(WAITING_PAGE)[1:], 20,
                           "a page's navigation to the waiting page")[0]["cancelled"],
                  "a page navigated to the waiting page")

            # The server comes up: the window loads the UI page again by itself.
            with network.DevServer():
                wait_for(lambda: app.navigations(UI_PAGE)[1:], 20, "the UI page once its server answers")
            # Closing from the waiting page only: with the UI shown, its URL does nothing.
            runtime.send({"op": "navigation", "uri": CLOSE_URL})
            check(wait_for(lambda: app.navigations(CLOSE_URL), 20, "the close URL")[0]["cancelled"],
                  "the close URL was navigated to")
            time.sleep(1)
            check(app.poll() is None, "the window closed from the UI page")

            # The server goes again: the waiting page, and its Close link ends the app.
            runtime.send({"op": "web_resource", "uri": UI_PAGE})
            wait_for(lambda: app.navigations(WAITING_PAGE)[2:], 20, "the waiting page again")
            runtime.send({"op": "navigation", "uri": CLOSE_URL})
            status = app.finish(60)
            check(status == 0, f"exit status {status} after Close, expected 0")
