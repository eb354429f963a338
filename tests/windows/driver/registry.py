"""The cases, as the case files register them with @case, by the name of
the function.

Not the end-to-end suite's registry: a case there is described by the Linux
session it needs (a dev server and its page scenario, a window manager, a
compositor, a session bus, the builds it runs against); a case here needs
only a network of its own, or not."""

import importlib
import pkgutil
from dataclasses import dataclass
from typing import Callable


@dataclass(frozen=True)
class Case:
    run: Callable
    # Whether the case serves a UI document on port 1430, the machine's, and
    # so runs in a network namespace of its own (driver.network).
    own_network: bool


CASES = {}


def case(own_network=False):
    """Registers the decorated function as the case of its name."""
    def register(run):
        if run.__name__ in CASES:
            raise ValueError(f"two cases named {run.__name__}")
        CASES[run.__name__] = Case(run, own_network)
        return run
    return register


def load(package):
    """Every case of the case files in package, the files in name order."""
    for info in sorted(pkgutil.iter_modules(importlib.import_module(package).__path__),
                       key=lambda info: info.name):
        importlib.import_module(f"{package}.{info.name}")
    return CASES
