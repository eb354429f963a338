"""The Wine driver: a session of one case (its scratch folder and screen),
the Wine prefixes and Windows programs it starts, the stand-in runtime and
the page played through it, and the checks its cases use.

What the end-to-end suite's driver (tests/e2e/driver) has that fits as it is
comes from there, as the package e2e.driver: this folder's parent, tests/,
goes on the module path for it."""

import os
import sys

_TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if _TESTS not in sys.path:
    sys.path.append(_TESTS)
