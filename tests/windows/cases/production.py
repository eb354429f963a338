"""The production app, carrying the sample UI, against the stand-in."""

import os

from driver.checks import check, ok, refused
from driver.registry import case
from driver.session import install_fakes, windows_path
from driver.standin import CARRIED_ORIGIN, CARRIED_PAGE, UI_ORIGIN, UI_PAGE

CSP = ("Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: blob:; connect-src 'self'")
SAMPLE_UI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "sample-ui")


@case()
def production(s):
    """The production app (--app; it carries the sample UI) navigates to the
    app's own host name, whose every request the shell answers from the
    carried table through its resource filter (types, the policy, 404 for
    missing files and traversal), and trusts that origin alone."""
    with s.prefix() as prefix:
        runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
        fakes = os.path.join(prefix.folder, "fakes")
        install_fakes(fakes, s.tools.fake_child)
        prefix.idle()
        with prefix.start_app(runtime=runtime, WINEPATH=windows_path(fakes)) as app:
            app.navigated(CARRIED_PAGE, "the navigation to the carried page")
            filters = runtime.entries("call", "AddWebResourceRequestedFilterWithRequestSourceKinds")
            check([(f["uri"], f["context"], f["kinds"]) for f in filters] == [(CARRIED_ORIGIN + "/*", 0, 0xFFFFFFFF)]
                  and not runtime.entries("call", "AddWebResourceRequestedFilter"),
                  f"resource filters: {filters} (expected the app's host, every kind of resource and source)")
            scripts = [e["script"] for e in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated")]
            for script in scripts:
                check(script.startswith(f'if (window === window.top && location.origin === "{CARRIED_ORIGIN}")'),
                      "a page script runs outside the carried UI's top-level pages")
            page = app.page(source=CARRIED_PAGE, origin=CARRIED_ORIGIN)

            def served(path):
                uri = CARRIED_ORIGIN + path
                runtime.send({"op": "web_resource", "uri": uri})
                event = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == uri)
                check(event["filtered"] and event["response"] is not None, f"{path} was not answered: {event}")
                created = runtime.entries("call", "CreateWebResourceResponse")[-1]
                return event["response"]["status"], event["response"]["headers"], created.get("content")

            with open(os.path.join(SAMPLE_UI, "index.html"), encoding="utf-8") as page_file:
                index = page_file.read()
            status, headers, content = served("/index.html")
            check(status == 200 and content == index, f"/index.html: {status}, {len(content or '')} characters")
            check(CSP in headers and "Content-Type: text/html; charset=utf-8" in headers, f"headers: {headers!r}")
            status, headers, _ = served("/app.js")
            check(status == 200 and "Content-Type: text/javascript; charset=utf-8" in headers,
                  f"/app.js: {headers!r}")
            # ... and no waiting page: a production build never shows one.
            for path in ("/missing.js", "/..%2findex.html", "/%5c..%5cindex.html", "/index.html%00",
                         "/__tessaly/waiting"):
                status, headers, content = served(path)
                check(status == 404 and CSP in headers and not content, f"{path}: {status} {headers!r}")

            ok(page.call("get_engine_telemetry"), "telemetry from the carried page")
            check(ok(page.call("execute_scan", {"workspacePath": "C:\\work"}), "execute_scan") == '{"findings":[]}',
                  "execute_scan from the carried page")
            # The development server's origin is trusted with nothing here.
            refused(page.call("get_engine_telemetry", source=UI_PAGE, origin=UI_ORIGIN),
                    "Command get_engine_telemetry not allowed by ACL", "a call from the development server's page")
            check(ok(page.call("window.close"), "window.close") is None, "window.close answers null")
            status = app.finish(60)
            check(status == 0, f"exit status {status} after the window closed, expected 0")
