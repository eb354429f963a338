"""The cases, as the case files register them with @case. Loading them is
all that building the list of cases takes: the list CMake makes its tests
from comes from here, so a case exists once it is written."""

import importlib
import os
import pkgutil
from dataclasses import dataclass
from typing import Callable


@dataclass(frozen=True)
class Case:
    run: Callable
    # Whether the dev server serves the case's page (pages/case_NAME.js).
    with_server: bool
    # True for openbox, "xfwm4" for a window manager that shows the shadows
    # GTK draws, False for none.
    window_manager: object
    # Whether a compositing manager blends transparent windows with what lies
    # behind them, as on a desktop.
    compositor: bool
    # The builds the case runs against: "dev" (the page from the dev server)
    # and "production" (the pages carried inside the app, no dev server).
    builds: tuple
    # Whether the app gets a D-Bus session bus of the case's own, on which a
    # StatusNotifier watcher of the tests' own runs (session.tray_watcher).
    session_bus: bool = False
    # Whether the dev server is up before the case runs; when not, the case
    # starts it (session.start_server) once it wants it.
    server_at_start: bool = True


CASES = {}


def case(with_server=True, window_manager=True, compositor=False, builds=("dev",),
         session_bus=False, server_at_start=True):
    """Registers the decorated function as the case of its name."""
    def register(run):
        if run.__name__ in CASES:
            raise ValueError(f"two cases named {run.__name__}")
        CASES[run.__name__] = Case(run, with_server, window_manager, compositor,
                                  tuple(builds), session_bus, server_at_start)
        return run
    return register


def load(package, pages):
    """Every case of the case files in package, in file order; checks that
    the cases with a server and the page scenarios match one to one."""
    for info in sorted(pkgutil.iter_modules(importlib.import_module(package).__path__),
                       key=lambda info: info.name):
        importlib.import_module(f"{package}.{info.name}")
    scenarios = {file[len("case_"):-len(".js")] for file in os.listdir(pages)
                 if file.startswith("case_") and file.endswith(".js")}
    served = {name for name, entry in CASES.items() if entry.with_server}
    if scenarios != served:
        raise ValueError(f"cases without a page scenario: {sorted(served - scenarios)}; "
                         f"page scenarios without a case: {sorted(scenarios - served)}")
    return CASES
