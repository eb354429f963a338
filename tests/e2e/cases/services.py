"""The app and path services as the real page sees them, checked against the
app's real environment: its HOME, XDG folders, TMPDIR, working folder and
executable."""

import os
import re

from driver.checks import equal, outcome
from driver.registry import case


@case()
def app_and_paths(s):
    env = s.app_env()
    env["XDG_RUNTIME_DIR"] = os.path.join(s.dir, "runtime")
    env["TMPDIR"] = os.path.join(s.dir, "tmp")
    with open(os.path.join(s.xdg_config, "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n')
    s.launch(env=env)
    answers = s.report("answers")["answers"]
    identifier = outcome(answers["identifier"])
    equal(identifier[0], "ok", "identifier answered")
    equal(bool(re.fullmatch(r"[a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*){2}", identifier[1])), True,
          f"identifier {identifier[1]!r} is three lower-case labels")
    expected = {
        "name": ("ok", "Tessaly"),
        "version": ("ok", "0.2.0"),
        "helper shell version": ("ok", "0.2.0"),
        "bundle type": ("ok", None),
        "multiple windows": ("ok", False),
        "register listener": ("err", "invalid args `handler` for command `app.register_listener`: "
                                     "command app.register_listener missing required key handler"),
        "helper app listen": ("ok", None),
        "home": ("ok", env["HOME"]),
        "documents": ("ok", os.path.join(env["HOME"], "Dokumente")),
        "runtime": ("ok", env["XDG_RUNTIME_DIR"]),
        "temp": ("ok", env["TMPDIR"]),
        "app config": ("ok", os.path.join(env["XDG_CONFIG_HOME"], identifier[1])),
        "executable": ("ok", os.path.dirname(os.path.realpath(s.tools.app))),
        # Relative to the app's working folder, where the session starts it.
        "resolve": ("ok", os.path.join(os.path.realpath(s.work), "other", "file.txt")),
        "nul": ("err", "invalid args `path` for command `path.normalize`: "
                       "the path contains a NUL character"),
        "helper join": ("ok", "/a/c.tar.gz"),
        "helper basename": ("ok", "c.tar"),
        "helper is absolute": ("ok", False),
    }
    for label, answer in expected.items():
        equal(outcome(answers[label]), answer, label)
