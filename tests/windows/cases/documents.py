"""A development build's documents, fetched from the development server for
the web view: off the UI thread, from every source of request, redirects and
caching headers passed back as the server sent them."""

import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from driver import network
from driver.checks import check, ok, wait_for
from driver.registry import case
from driver.session import TITLE
from driver.standin import CARRIED_ORIGIN, POLICY_HEADER, UI_ORIGIN, UI_PAGE

ALL_SOURCE_KINDS = 0xFFFFFFFF  # COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
SLOW_SECONDS = 3


class ScriptedServer:
    """The development server on port 1430: /slow.html answers once released
    and no sooner than SLOW_SECONDS after it was asked, /moved.html is a 302
    to /index.html, and every other path a document with caching headers
    (304 for a matching If-None-Match). Keeps each request's headers."""

    def __init__(self):
        self.requests, self.released = {}, threading.Event()

    def __enter__(self):
        scripted = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                scripted.requests[self.path] = dict(self.headers.items())
                if self.path.startswith("/slow.html"):
                    time.sleep(SLOW_SECONDS)
                    scripted.released.wait(60)
                if self.path == "/moved.html":
                    self.answer(302, "Found", {"Location": "/index.html", "Cache-Control": "no-store"})
                elif self.headers.get("If-None-Match") == '"v1"':
                    self.answer(304, "Not Modified", {"ETag": '"v1"', "Cache-Control": "no-cache"})
                else:
                    self.answer(200, "OK", {"Content-Type": "text/html", "ETag": '"v1"', "Cache-Control": "no-cache",
                                            "Last-Modified": "Wed, 30 Dec 2026 12:00:00 GMT", "Set-Cookie": "a=b"},
                                network.DevServer.BODY.encode())

            def answer(self, status, reason, headers, body=b""):
                self.send_response(status, reason)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *_):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 1430), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *_):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


def answered(runtime, uri):
    return [e for e in runtime.entries("event", "WebResourceRequested") if e["uri"] == uri]


def request(runtime, uri, seconds=30, **command):
    """The stand-in's request for `uri`, once the host has answered it."""
    runtime.send({"op": "web_resource", "uri": uri, **command})
    return wait_for(lambda: answered(runtime, uri), seconds, f"the answer to {uri}")[-1]


def probe(prefix, *arguments):
    result = prefix.run(prefix.tools.probe, *arguments, timeout=120)
    check(result.returncode == 0, f"the probe {arguments} failed with {result.returncode}: {result.stdout}")
    return json.loads(result.stdout)


@case(own_network=True)
def documents(s):
    """Filters for every source of request (a service worker's document is
    served too); while the server takes SLOW_SECONDS and more to answer, the
    window answers another program's WM_NULL in under 200 ms, and the answer
    comes later, by the request's deferral, completed on the thread that took
    it; a 302 reaches the web view as it is, with its Location; Accept,
    Accept-Language and If-None-Match reach the server (a cookie does not),
    and the 304 comes back with its caching headers; closing the window
    while a document is being fetched ends the app with 0."""
    check(s.tools.probe, "the documents case needs --probe")
    if not network.own():
        print("documents: no network namespace of its own here, so no server on port 1430: not run")
        return
    s.in_a_prefix_retried(documents_in)


def documents_in(prefix):
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    prefix.idle()
    with ScriptedServer() as server, prefix.start_app(runtime=runtime, retry_without_window=True) as app:
        app.navigated(UI_PAGE, "the navigation to the UI page")
        filters = runtime.entries("call", "AddWebResourceRequestedFilterWithRequestSourceKinds")
        check(sorted((f["uri"], f["kinds"]) for f in filters) ==
              sorted([(CARRIED_ORIGIN + "/*", ALL_SOURCE_KINDS), (UI_ORIGIN + "/*", ALL_SOURCE_KINDS)]) and
              not runtime.entries("call", "AddWebResourceRequestedFilter"),
              f"the resource filters: {runtime.entries('call', 'AddWebResourceRequestedFilter')} {filters}")
        served = request(runtime, UI_PAGE + "?from=worker", source="service_worker")
        check(served["filtered"] and served["response"] and served["response"]["status"] == 200 and
              POLICY_HEADER in served["response"]["headers"], f"a service worker's document: {served}")

        slow = UI_ORIGIN + "/slow.html"
        asked = time.monotonic()
        runtime.send({"op": "web_resource", "uri": slow})
        wait_for(lambda: "/slow.html" in server.requests, 30, "the slow document's request at the server")
        found = probe(prefix, "responsive", TITLE, "2000")
        print(f"documents: the window while the server took its time: {found}")
        check(not answered(runtime, slow), "the slow document was answered before the server answered")
        check(found["probes"] >= 5 and found["unanswered"] == 0 and found["hung"] == 0 and
              found["slowest_ms"] < 200, f"the window while a document is being fetched: {found}")
        server.released.set()
        served = wait_for(lambda: answered(runtime, slow), 30, "the slow document's answer")[-1]
        check(time.monotonic() - asked >= SLOW_SECONDS, "the slow document was answered too early")
        check(served["deferred"] and served["response"] and served["response"]["status"] == 200,
              f"the slow document's answer: {served}")
        taken = runtime.entries("call", "GetDeferral")[-1]["thread"]
        completed = runtime.entries("call", "Deferral.Complete")[-1]["thread"]
        check(taken == completed, f"the deferral was completed on thread {completed}, taken on {taken}")

        served = request(runtime, UI_ORIGIN + "/moved.html")
        headers = (served["response"] or {}).get("headers", "")
        check(served["response"] and served["response"]["status"] == 302 and
              "Location: /index.html" in headers and "Cache-Control: no-store" in headers and
              POLICY_HEADER in headers, f"the redirect as the web view got it: {served}")
        check("/index.html" not in server.requests, "the redirect was followed")

        cached = UI_PAGE + "?cached"
        sent = {"Accept": "text/html", "Accept-Language": "fr-CH", "If-None-Match": '"v1"', "Cookie": "a=b"}
        served = request(runtime, cached, headers=sent)
        seen = {name.lower(): value for name, value in server.requests.get("/index.html?cached", {}).items()}
        check(all(seen.get(name.lower()) == sent[name] for name in ("Accept", "Accept-Language", "If-None-Match"))
              and "cookie" not in seen, f"the request's headers at the server: {seen}")
        headers = (served["response"] or {}).get("headers", "")
        check(served["response"] and served["response"]["status"] == 304 and 'ETag: "v1"' in headers and
              "Cache-Control: no-cache" in headers, f"the 304 as the web view got it: {served}")
        served = request(runtime, UI_PAGE + "?fresh")
        headers = served["response"]["headers"]
        check(served["response"]["status"] == 200 and "Last-Modified: " in headers and "Set-Cookie" not in headers,
              f"a document's headers: {headers!r}")

        # Closing the window while a document is being fetched.
        server.released.clear()
        closing = UI_ORIGIN + "/slow.html?closing"
        runtime.send({"op": "web_resource", "uri": closing})
        wait_for(lambda: "/slow.html?closing" in server.requests, 30, "the request at the server")
        check(ok(app.page().call("window.close"), "window.close") is None, "window.close answers null")
        status = app.finish(60)
        check(status == 0, f"exit status {status} after closing during a fetch, expected 0")
        left = answered(runtime, closing)
        check(left and left[-1]["response"] is None, f"the request left when the window closed: {left}")
