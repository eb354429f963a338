"""Processes of a case: each in a process group of its own (Wine's loader,
the wine-run script and the Windows program end together)."""

import os
import signal
import subprocess

from .checks import Failure


def start(command, **options):
    return subprocess.Popen(command, start_new_session=True, **options)


def kill(process):
    """Ends the process's group outright, if the process still runs."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)


def finish(process, seconds):
    """The process's exit status once it ends by itself; a Failure, and the
    process ended, when it has not within `seconds`."""
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise Failure(f"the app did not end within {seconds} s")
