"""A page written with the page API package (@tessaly/page-api, served as the
plain ES module it is) against the real app: the package finds the host's
page API, and its wrappers reach the commands and operations they name."""

import os
import shutil

from driver.checks import equal, outcome
from driver.registry import case

PACKAGE_MODULE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                              "packages", "page-api", "src", "index.js")
TELEMETRY = {"version": "0.2.0-sovereign", "is_air_gapped": True,
             "engine_status": "Sovereign Disinfection Core Active"}


@case()
def page_api_package(s):
    shutil.copy(PACKAGE_MODULE, os.path.join(s.root, "page-api.js"))
    s.launch()
    answers = s.report("answers")["answers"]
    equal(answers["is host"], True, "isHost() in the host's page")
    equal(answers["is host in a frame"], False, "isHost() in a frame of the page")
    expected = {
        "telemetry": ("ok", TELEMETRY),
        "scan without key": ("err", "invalid args `workspacePath` for command `execute_scan`: "
                                    "command execute_scan missing required key workspacePath"),
        "cancel with nothing running": ("ok", False),
        "unknown command": ("err", "Command no_such_command not found"),
        "refused operation": ("err", "Command window.set_size not allowed by ACL"),
        "title": ("ok", "Tessaly : Sovereign Code Disinfectant"),
        "decorated": ("ok", False),
        "web views": ("ok", [{"label": "main", "windowLabel": "main"}]),
        "version": ("ok", "0.2.0"),
        "join": ("ok", "/a/c"),
        "basename": ("ok", "c.tar"),
        "image size": ("ok", {"width": 2, "height": 1}),
        "image closed": ("err", "resource 1 is not an image of this page"),
        "menu text": ("ok", "Scan again"),
        "menu items": ("ok", ["again"]),
        "no tray icon": ("ok", None),
        "page event": ("ok", [{"payload": {"findings": 3}, "fromHost": False}]),
    }
    for label, answer in expected.items():
        equal(outcome(answers[label]), answer, label)
    # The texts the package exports are the ones the host answered.
    equal(answers["error texts match"], True, "errors.notFound / notAllowed / argument")
