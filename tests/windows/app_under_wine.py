#!/usr/bin/env python3
"""tessaly-desktop.exe under Wine, on an Xvfb of its own.

    app_under_wine.py --list
    app_under_wine.py --wine LOADER --runner WINE_RUN_SH --app EXE
                      --standin DLL --fake-child EXE [--probe EXE]
                      [--dwm-recorder DLL]
                      [--engine BUNDLE --installer EXE --installer-with-node EXE]
                      [--msi MSI --msi-older MSI --older-engine BUNDLE --icon ICO]
                      CASE

--list prints the names of the cases, one a line. Otherwise the case runs in
a session of its own (driver.session): a scratch folder, an Xvfb, and the
throwaway Wine prefixes the case sets up there; a failed case keeps its
scratch folder and prints its path.

The cases are in cases/, one file per concern, each registered by name
(driver.registry); each case's docstring says what it checks. A case that
serves the UI's document on port 1430 runs again in a network namespace of
its own (driver.network) where one can be made.
"""

import sys

sys.dont_write_bytecode = True  # the driver runs from the source tree

import argparse
import os
import time

from driver import network, registry
from driver.checks import Failure
from driver.session import Session

REQUIRED = ("wine", "runner", "app", "standin", "fake_child")
# Paths that must hold from the folders the programs run in.
PATHS = ("runner", "app", "standin", "fake_child", "installer", "installer_with_node", "engine", "probe",
         "dwm_recorder", "msi", "msi_older", "older_engine", "icon")
OPTIONAL = ("installer", "installer_with_node", "engine", "probe", "dwm_recorder", "msi", "msi_older",
            "older_engine", "icon")


def run_case(name, entry, tools):
    started = time.monotonic()
    session = Session(name, tools)
    failed = True
    try:
        with session:
            entry.run(session)
        failed = False
    except Failure as failure:
        print(f"FAILED {name}: {failure}")
    finally:
        print(f"{name}: {'failed' if failed else 'passed'} in {time.monotonic() - started:.1f} s")
        session.stop(keep=failed)
    return 1 if failed else 0


def main():
    cases = registry.load("cases")
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true", help="print the names of the cases")
    for option in REQUIRED + OPTIONAL:
        parser.add_argument("--" + option.replace("_", "-"))
    parser.add_argument("case", nargs="?", choices=list(cases))
    tools = parser.parse_args()
    if tools.list:
        print("\n".join(cases))
        return 0
    missing = ["--" + option.replace("_", "-") for option in REQUIRED if not getattr(tools, option)]
    if missing:
        parser.error("required: " + " ".join(missing))
    if not tools.case:
        parser.error("a case is required")
    entry = cases[tools.case]
    if entry.own_network:
        status = network.in_own_network()
        if status is not None:
            return status
    for option in PATHS:
        if getattr(tools, option):
            setattr(tools, option, os.path.abspath(getattr(tools, option)))
    return run_case(tools.case, entry, tools)


if __name__ == "__main__":
    sys.exit(main())
