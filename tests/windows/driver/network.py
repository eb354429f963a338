"""Port 1430 is the machine's: a case that serves the UI's document there
runs in a network namespace of its own, and a stand-in for the development
server serves it."""

import os
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

OWN_NETWORK = "TESSALY_APP_TEST_OWN_NETWORK"


def in_own_network():
    """The command line run again in a network namespace of its own (unshare,
    the loopback interface up), its exit status; None when one cannot be made
    here or this already is one (own() tells which)."""
    if os.environ.get(OWN_NETWORK) is not None:
        return None
    probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
    if probe.returncode != 0:
        os.environ[OWN_NETWORK] = "0"
        return None
    return subprocess.run(["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                           sys.executable, *sys.argv], env=dict(os.environ, **{OWN_NETWORK: "1"})).returncode


def own():
    """Whether this process runs in a network namespace of its own."""
    return os.environ.get(OWN_NETWORK) == "1"


class DevServer:
    """The UI source's server on the loopback interface, in a network
    namespace of the test's own: a document with a policy of its own."""

    BODY = "<!doctype html><title>ui</title>"

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            body = DevServer.BODY.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Security-Policy", "default-src *")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    def __enter__(self):
        self.server = ThreadingHTTPServer(("127.0.0.1", 1430), DevServer.Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *_):
        self.server.shutdown()
        self.server.server_close()
