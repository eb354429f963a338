"""The window keeps the UI, and a production build is a desktop app, against
the stand-in: navigations to another origin (a page's script, a redirect,
the user's own link) cancelled, the user's web links handed to the desktop's
handler for their scheme (a recording fake here), new windows never opened;
the build's settings (developer tools, browser keys) and, in a production
build, a context menu of editing items only."""

import os
import shutil

from driver.checks import check, ok, wait_for
from driver.registry import case
from driver.session import install_fakes, read_lines, windows_path
from driver.standin import CARRIED_ORIGIN, CARRIED_PAGE, UI_ORIGIN, UI_PAGE

ELSEWHERE = "http://127.0.0.1:1430/index.html"


def with_recording_browser(prefix, fakes, fake_child):
    """The fake child as the prefix's handler of http and https links: each
    URL it is asked to open lands in browser.log."""
    browser = os.path.join(fakes, "browser.exe")
    shutil.copy(fake_child, browser)
    for scheme in ("http", "https"):
        result = prefix.run("reg", "add", rf"HKLM\Software\Classes\{scheme}\shell\open\command", "/ve",
                            "/d", f'"{windows_path(browser)}" "%1"', "/f")
        check(result.returncode == 0, f"reg add failed: {result.stdout} {result.stderr}")
    return lambda: read_lines(os.path.join(fakes, "browser.log"))


def settings(runtime):
    return {e["call"]: e["value"] for e in runtime.log() if e.get("call", "").startswith("put_A")}


def check_navigations(runtime, cases):
    for uri, user, redirected, cancelled in cases:
        before = len(runtime.navigations(uri))
        runtime.send({"op": "navigation", "uri": uri, "user": user, "redirected": redirected})
        event = wait_for(lambda u=uri: runtime.navigations(u)[before:], 20, f"the navigation to {uri}")[0]
        check(event["cancelled"] == cancelled,
              f"navigation to {uri} (user {user}, redirected {redirected}): {event}, expected cancelled {cancelled}")


@case()
def navigation(s):
    s.in_a_prefix_retried(lambda prefix: navigation_session(s, prefix))


def navigation_session(s, prefix):
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    fakes = os.path.join(prefix.folder, "fakes")
    install_fakes(fakes, s.tools.fake_child)
    opened = with_recording_browser(prefix, fakes, s.tools.fake_child)
    prefix.idle()
    with prefix.start_app(runtime=runtime, retry_without_window=True, WINEPATH=windows_path(fakes)) as app:
        check(not app.navigated(UI_PAGE, "the navigation to the UI page")["cancelled"], "the UI page refused")
        check_navigations(runtime, [
            # The UI's own pages, reloads and redirects within its origin.
            (UI_ORIGIN + "/other.html", False, False, False),
            (UI_PAGE, True, False, False),
            (UI_ORIGIN + "/moved.html", False, True, False),
            # Another origin: a script's, a redirect's, the user's own.
            ("https://example.com/", False, False, True),
            ("https://example.com/redirected", False, True, True),
            ("https://example.com/clicked-then-redirected", True, True, True),
            (ELSEWHERE + "?clicked", True, False, True),
            ("file:///C:/dropped.html", True, False, True),
            ("about:blank", False, False, True),
        ])
        for uri, user in (("https://example.com/new-by-script", False), ("https://example.com/new-by-user", True)):
            runtime.send({"op": "new_window", "uri": uri, "user": user})
            request = runtime.wait_for_event("NewWindowRequested", lambda e, u=uri: e["uri"] == u)
            check(request["handled"] and not request["new_window_set"], f"a new window was allowed: {request}")
        # Only the user's own links reached the handler, each once.
        want = [f'["{ELSEWHERE}?clicked"]', '["https://example.com/new-by-user"]']
        wait_for(lambda: len(opened()) >= len(want) or None, 30, "the handler to open the user's links")
        check(sorted(opened()) == sorted(want), f"what the handler opened: {opened()}")

        # A development build keeps the developer tools and the browser's keys.
        put = settings(runtime)
        check(put.get("put_AreDevToolsEnabled") is True and "put_AreBrowserAcceleratorKeysEnabled" not in put,
              f"settings of a development build: {put}")
        check(not runtime.entries("call", "add_ContextMenuRequested"), "the development build's menu filtered")

        page = app.page()
        check(ok(page.call("webview.internal_toggle_devtools"), "toggle_devtools") is None, "the toggle's answer")
        wait_for(lambda: runtime.entries("call", "OpenDevToolsWindow"), 20, "the developer tools")


@case()
def production_desktop_defaults(s):
    """The production app: no developer tools, no browser keys, a context
    menu of editing items (none on the page itself); its own origin only."""
    s.in_a_prefix_retried(lambda prefix: production_session(s, prefix))


def production_session(s, prefix):
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    fakes = os.path.join(prefix.folder, "fakes")
    install_fakes(fakes, s.tools.fake_child)
    prefix.idle()
    with prefix.start_app(runtime=runtime, retry_without_window=True, WINEPATH=windows_path(fakes)) as app:
        check(not app.navigated(CARRIED_PAGE, "the navigation to the carried page")["cancelled"],
              "the carried page refused")
        put = settings(runtime)
        check(put.get("put_AreDevToolsEnabled") is False and put.get("put_AreBrowserAcceleratorKeysEnabled") is False,
              f"settings of a production build: {put}")
        check(runtime.entries("call", "add_ContextMenuRequested"), "no context menu handler")

        def menu(items):
            before = len(runtime.entries("event", "ContextMenuRequested"))
            runtime.send({"op": "context_menu", "items": items})
            return wait_for(lambda: runtime.entries("event", "ContextMenuRequested")[before:], 20,
                            "the context menu")[0]

        sep = {"kind": "separator"}
        command = lambda name: {"name": name}
        on_page = menu([command("back"), command("forward"), command("reload"), sep, command("saveAs"),
                        command("print"), command("createQrCode"), sep, command("inspectElement")])
        check(on_page["items"] == [] and on_page["handled"], f"the menu on the page: {on_page}")
        in_field = menu([command("emoji"), sep, command("undo"), command("redo"), sep, command("cut"),
                         command("copy"), command("paste"), command("pasteAndMatchStyle"), sep,
                         command("selectAll"), sep, command("print"), sep, command("inspectElement")])
        check(in_field["items"] == ["emoji", "-", "undo", "redo", "-", "cut", "copy", "paste",
                                    "pasteAndMatchStyle", "-", "selectAll"] and not in_field["handled"],
              f"the menu in a text field: {in_field}")
        on_link = menu([command("openLinkInNewWindow"), command("saveLinkAs"), command("copyLinkLocation"), sep,
                        {"name": "share", "kind": "submenu", "children": [command("other")]},
                        {"name": "spellcheck", "kind": "submenu", "children": [command("print"), command("cut")]},
                        sep, command("inspectElement")])
        check(on_link["items"] == ["copyLinkLocation", "-", {"spellcheck": ["cut"]}] and not on_link["handled"],
              f"the menu on a link: {on_link}")

        check_navigations(runtime, [
            (CARRIED_ORIGIN + "/other.html", False, False, False),
            (UI_PAGE, False, False, True),
            ("https://example.com/", False, True, True),
        ])
        page = app.page(source=CARRIED_PAGE, origin=CARRIED_ORIGIN)
        check(ok(page.call("webview.internal_toggle_devtools"), "toggle_devtools") is None, "the toggle's answer")
        check(ok(page.call("get_engine_telemetry"), "telemetry") is not None, "a call after the toggle")
        check(not runtime.entries("call", "OpenDevToolsWindow"), "developer tools opened in a production build")
