"""The stand-in web view runtime (webview2_standin) as the cases see it: the
calls it logs, the commands it takes, and the page the tests play through it.

The stand-in shows no page and runs no script: what the page's scripts do
with the bridge is the shared code's business (tests/e2e on Linux, and
tests/page-scripts for the web view's transport)."""

import json
import os
import re
import shutil

from .checks import check, wait_for

UI_ORIGIN = "http://localhost:1430"
UI_PAGE = UI_ORIGIN + "/index.html"
# The production app's own host name, and the page it starts on.
CARRIED_ORIGIN = "https://tessaly.localhost"
CARRIED_PAGE = CARRIED_ORIGIN + "/index.html"
# The policy the shell serves the development UI's documents with.
POLICY_HEADER = "Content-Security-Policy: default-src 'self'; script-src 'self'"


class Runtime:
    """The stand-in installed as runtime <version> under `root`."""

    def __init__(self, root, standin):
        self.folder = os.path.join(root, "120.0.0.1")
        os.makedirs(os.path.join(self.folder, "EBWebView", "x64"))
        os.makedirs(os.path.join(self.folder, "control", "commands"))
        shutil.copy(standin, os.path.join(self.folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        self.sent = 0

    def log(self):
        path = os.path.join(self.folder, "control", "calls.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as lines:
            return [json.loads(line) for line in lines if line.endswith("\n")]

    def entries(self, key, name):
        return [e for e in self.log() if e.get(key) == name]

    def send(self, command):
        self.sent += 1
        commands = os.path.join(self.folder, "control", "commands")
        staging = os.path.join(commands, f"{self.sent:05d}.tmp")
        with open(staging, "w", encoding="utf-8") as out:
            json.dump(command, out)
        os.rename(staging, os.path.join(commands, f"{self.sent:05d}.json"))

    def wait_for_event(self, name, match=lambda e: True, seconds=30):
        return wait_for(lambda: [e for e in self.entries("event", name) if match(e)], seconds,
                        f"the event {name}")[-1]

    def navigations(self, uri):
        """The navigations to `uri` the web view has started so far."""
        return [e for e in self.entries("event", "NavigationStarting") if e["uri"] == uri]

    def secret(self):
        """The launch secret in the page scripts the shell added."""
        scripts = [e["script"] for e in self.entries("call", "AddScriptToExecuteOnDocumentCreated")]
        return secret_in("".join(scripts))


def secret_in(script):
    secret = re.search(r'const secret = "([0-9a-f]{64})"', script)
    check(secret, "no launch secret in the bridge script")
    return secret.group(1)


class Page:
    """Plays the bridge script: posts calls the way it does, reads answers.
    Its calls come from `source` and `origin` unless a call says otherwise."""

    def __init__(self, runtime, secret, source=UI_PAGE, origin=UI_ORIGIN):
        self.runtime, self.secret, self.call_id = runtime, secret, 0
        self.source, self.origin = source, origin

    def call(self, name, arguments=None, source=None, origin=None, secret=None):
        wanted = self.post(name, arguments, source, origin, secret)
        return wait_for(lambda: self.answers(wanted), 60, f"the answer to {name}")[0]

    def post(self, name, arguments=None, source=None, origin=None, secret=None):
        """Posts a call and returns its number without waiting for the answer."""
        self.call_id += 1
        message = {"secret": self.secret if secret is None else secret, "origin": origin or self.origin,
                   "call": self.call_id, "name": name,
                   "json": json.dumps(arguments if arguments is not None else {})}
        # chrome.webview.postMessage(text) arrives as the JSON of a string.
        self.runtime.send({"op": "web_message", "source": source or self.source,
                           "json": json.dumps(json.dumps(message))})
        return self.call_id

    def messages(self):
        """Everything the shell posted to the page so far, in order: JSON
        values, and text answers of their own read as the bridge reads them
        (a fixed header, then the text)."""
        messages = []
        for e in self.runtime.log():
            if e.get("call") == "PostWebMessageAsJson":
                messages.append(json.loads(e["json"]))
            elif e.get("call") == "PostWebMessageAsString" and e["text"][:1] == "\x01":
                text = e["text"]
                key = "value" if text[1] == "v" else "error"
                messages.append({"call": int(text[2:18], 16), "ok": key == "value", key: text[18:],
                                 "as": "string"})
        return messages

    def answers(self, call_id):
        """The answers the page got for call `call_id` so far."""
        return [value for value in self.messages() if value.get("call") == call_id]

    def events(self, name):
        """The events named `name` the page got so far, in order."""
        return [value for value in self.messages() if value.get("event") == name]

    def drag(self, kind, position=None, files=(), source=None, origin=None, secret=None):
        """Posts a drag message as the transport does (no answer comes), a
        drop's files beside it."""
        message = {"drag": kind, "secret": self.secret if secret is None else secret, "origin": origin or self.origin}
        if secret == "":
            del message["secret"]
        if position is not None:
            message.update(x=position[0], y=position[1])
        text = json.dumps(message, separators=(",", ":"))
        self.runtime.send({"op": "web_message", "source": source or self.source, "json": json.dumps(text),
                           "files": list(files)})
