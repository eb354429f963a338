#!/usr/bin/env python3
"""End-to-end tests of tessaly-desktop: the real app in a real web view.

    e2e.py [--production] --list
    e2e.py --app PATH --fake-child PATH --dev-server PATH --node PATH
           --virtual-display PATH [--failing-app PATH] [--drag-source PATH]
           [--tray-watcher PATH] [--wm-probe PATH] [--hide-library PATH] [--artifacts DIR]
           [--production [--sample-app PATH]] CASE

--list prints the names of the cases, one a line. Otherwise the case runs in
a session of its own (driver.session); a failed case keeps its temporary
folder and prints its path.

--production runs the cases written for a production build: --app is then
the test app that carries the test pages (tests/e2e/production), no dev
server serves the page, and --sample-app is the production app carrying the
sample UI.
"""

import sys

sys.dont_write_bytecode = True  # the driver runs from the source tree

import argparse
import json
import os
import time
import traceback

from driver import registry
from driver.checks import Failure
from driver.session import Session

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
PATH_OPTIONS = ("app", "fake_child", "dev_server", "node", "virtual_display")


def run_case(name, entry, tools):
    started = time.monotonic()
    session = Session(name, tools, entry.with_server, entry.window_manager, entry.compositor,
                      tools.production, entry.session_bus, entry.server_at_start)
    failed = True
    try:
        session.start()
        entry.run(session)
        failed = False
    except Failure as failure:
        print(f"FAILED {name}: {failure}")
    except Exception:
        traceback.print_exc()
    finally:
        if failed and session.app_stderr and os.path.exists(session.app_stderr):
            print("app stderr:\n" + session.app_errors()[-4000:])
        if failed:
            print("page reports:\n" + "\n".join(json.dumps(r) for r in session.reports()))
        session.stop(keep=failed)
    print(f"{name}: {'failed' if failed else 'passed'} in {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


def main():
    cases = registry.load("cases", PAGES)
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the names of the cases")
    for option in PATH_OPTIONS:
        parser.add_argument("--" + option.replace("_", "-"))
    parser.add_argument("--failing-app")
    parser.add_argument("--drag-source")
    parser.add_argument("--tray-watcher")
    parser.add_argument("--wm-probe")
    parser.add_argument("--hide-library")
    parser.add_argument("--sample-app")
    parser.add_argument("--artifacts")
    parser.add_argument("--production", action="store_true",
                        help="the cases of a production build, against its apps")
    parser.add_argument("case", nargs="?")
    tools = parser.parse_args()
    build = "production" if tools.production else "dev"
    cases = {name: entry for name, entry in cases.items() if build in entry.builds}
    if tools.list:
        print("\n".join(cases))
        return 0
    if tools.case is not None and tools.case not in cases:
        parser.error(f"no {build} case {tools.case!r}")
    missing = ["--" + option.replace("_", "-") for option in PATH_OPTIONS if not getattr(tools, option)]
    if missing:
        parser.error("required: " + " ".join(missing))
    if not tools.case:
        parser.error("a case is required")
    # The app runs in a folder of its own: every path must hold from there.
    for option in (*PATH_OPTIONS, "failing_app", "drag_source", "tray_watcher", "wm_probe", "hide_library", "sample_app",
                   "artifacts"):
        if getattr(tools, option):
            setattr(tools, option, os.path.abspath(getattr(tools, option)))
    tools.pages = PAGES
    return run_case(tools.case, cases[tools.case], tools)


if __name__ == "__main__":
    sys.exit(main())
