"""Checks for the cases: each raises Failure with what it expected and saw."""

import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def wait_for(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def outcome(entry):
    """A settled call as the page reported it: ("ok", value) or ("err", text)."""
    return ("ok", entry["value"]) if entry["ok"] else ("err", entry["error"])
