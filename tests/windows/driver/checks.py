"""Checks for the cases: the end-to-end suite's, and the answers of the
played page."""

import functools

from e2e.driver import checks
from e2e.driver.checks import Failure, check  # noqa: F401 (for the cases)

# wait_for(predicate, timeout, what): asked every tenth of a second, which is
# often enough for a program under Wine and spares a busy machine.
wait_for = functools.partial(checks.wait_for, interval=0.1)


class NoWindow(Failure):
    """The app ended with 101 having said only that its main window could not
    be created (see Session.in_a_prefix_retried)."""


def ok(answer, what):
    check(answer.get("ok") is True, f"{what}: {answer}")
    return answer.get("value")


def refused(answer, text, what):
    check(answer.get("ok") is False and answer.get("error") == text, f"{what}: {answer}, expected error {text!r}")
