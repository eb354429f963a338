"""The tray's library (libayatana-appindicator3, with the dbusmenu and
indicator libraries under it) is loaded when a page first makes a tray
icon, not with the app: the app starts and serves everything without it,
and tray.new is then refused with the documented error."""

import os

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case

LIBRARY = "libayatana-appindicator3.so.1"
TRAY_LIBRARIES = ("libayatana-appindicator3", "libayatana-indicator3", "libayatana-ido3",
                  "libdbusmenu-glib", "libdbusmenu-gtk3")


def tray_libraries_in(pid):
    """The tray's libraries mapped into the process."""
    with open(f"/proc/{pid}/maps") as maps:
        return sorted({os.path.basename(line.split()[-1]) for line in maps
                       if any(name in line for name in TRAY_LIBRARIES)})


@case(session_bus=True)
def tray_library_on_demand(s):
    app = s.launch()
    s.report("ready")
    s.window()
    equal(tray_libraries_in(app.pid), [], "tray libraries loaded at start")
    s.step("tray")
    equal(outcome(s.report("made")["made"])[0], "ok", "tray.new")
    wait_for(lambda: any(line["event"] == "item" for line in s.tray_lines()), 20, "the tray item")
    loaded = tray_libraries_in(app.pid)
    for name in ("libayatana-appindicator3.so", "libdbusmenu-glib.so", "libdbusmenu-gtk3.so"):
        check(any(file.startswith(name) for file in loaded), f"{name} is not loaded after tray.new: {loaded}")


@case(session_bus=True)
def tray_without_library(s):
    env = s.app_env()
    env["LD_PRELOAD"] = s.tools.hide_library
    env["TESSALY_E2E_HIDDEN_LIBRARY"] = LIBRARY
    app = s.launch(env=env)
    s.report("ready")
    s.window()
    s.step("calls")
    answers = s.report("answers")["answers"]
    refusal = (f"tray icons need the library {LIBRARY} (Debian package libayatana-appindicator3-1), "
               f"and it could not be loaded: {LIBRARY}: cannot open shared object file: No such file or directory")
    equal(outcome(answers["tray"]), ("err", refusal), "tray.new")
    equal(outcome(answers["tray again"]), ("err", refusal), "tray.new again")
    equal(outcome(answers["by id"]), ("ok", None), "tray.get_by_id after the refusals")
    equal(outcome(answers["telemetry"])[0], "ok", "get_engine_telemetry")
    equal(outcome(answers["title"]), ("ok", "Tessaly : Sovereign Code Disinfectant"), "window.title")
    equal(outcome(answers["menu"])[0], "ok", "menu.new")
    equal(outcome(answers["image"])[0], "ok", "image.new")
    equal(tray_libraries_in(app.pid), [], "tray libraries in the app")
    s.step("close")
    equal(s.exit_status(15), 0, "exit status after window.close")
