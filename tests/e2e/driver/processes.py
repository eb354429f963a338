"""Child processes that end with the driver, and reading their first line."""

import ctypes
import select
import signal
import subprocess


def _die_with_parent():
    """Runs in each child before exec: ends it when the driver ends, however it
    ends (a test runner that times out kills only the driver)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def spawn(command, **options):
    return subprocess.Popen(command, preexec_fn=_die_with_parent, **options)


def first_line(process, timeout):
    """The first line the process writes to its piped standard output, or ""
    when it ends or stays silent for timeout seconds."""
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    return process.stdout.readline().strip() if ready else ""


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def state(pid):
    """The process's state letter from /proc (R, S, D, Z, ...), or None once
    it is gone: reaped, or never there."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # The name in parentheses may hold spaces and parentheses itself.
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def running(pid):
    """Whether the process still runs: there and neither a zombie nor dead."""
    return state(pid) not in (None, "Z", "X")
