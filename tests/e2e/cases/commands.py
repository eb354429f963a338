"""The four commands as a page calls them: answers, argument errors, unknown
names, the engine and dialog runs behind them, and calls made at once."""

from driver.checks import check, equal, outcome
from driver.registry import case

TELEMETRY = {"version": "0.2.0-sovereign", "is_air_gapped": True,
             "engine_status": "Sovereign Disinfection Core Active"}
SCANNED = '{"findings":[],"workspace":"scanned"}'


def argument_error(command, reason):
    return ("err", f"invalid args `workspacePath` for command `{command}`: {reason}")


EXPECTED = {
    "telemetry": ("ok", TELEMETRY),
    "telemetry with a non-object": ("ok", TELEMETRY),
    "select folder": ("ok", "/home/user/My Repo"),
    "scan": ("ok", SCANNED),
    "clean": ("ok", SCANNED),
    "scan without key": argument_error(
        "execute_scan", "command execute_scan missing required key workspacePath"),
    "scan with lower-case key": argument_error(
        "execute_scan", "command execute_scan missing required key workspacePath"),
    "clean with a number": argument_error(
        "execute_clean", "invalid type: integer `42`, expected a string"),
    "scan with an array": argument_error(
        "execute_scan", "invalid type: sequence, expected a string"),
    "scan with bytes": argument_error(
        "execute_scan", "command execute_scan expected a value for key workspacePath "
                        "but the IPC call used a bytes payload"),
    "capitalised name": ("err", "Command Execute_scan not found"),
    "trailing space": ("err", "Command execute_scan  not found"),
    "unknown": ("err", "Command format_disk not found"),
}


@case(builds=("dev", "production"))
def commands(s):
    s.fake("scan.stdout", SCANNED)
    s.fake("clean.stdout", "clean output nobody reads")
    s.fake("default.stdout", "  /home/user/My Repo \n")  # zenity's answer
    s.launch()
    results = s.report("results")["results"]
    for label, want in EXPECTED.items():
        check(label in results, f"no result for {label}")
        equal(outcome(results[label]), want, label)
    equal(sorted(results), sorted(EXPECTED), "the cases the page ran")

    node = s.fake_log("node")
    scans = [args for args in node if args[1] == "scan"]
    cleans = [args for args in node if args[1] == "clean"]
    equal(cleans, [["./tessaly.bundle.cjs", "clean", "/w/clean me", "--auto-fix", "--backup"]],
          "clean runs")
    check(["./tessaly.bundle.cjs", "scan", "/w/scan me", "--json"] in scans, f"scan runs: {scans}")
    equal(len(s.fake_log("zenity")), 1, "zenity runs")

    # Two calls made at once: answered in order, the second started after the first.
    order = s.report("concurrent")
    equal(order["settled"], ["scan", "telemetry"], "order of answers")
    equal(outcome(order["scan"]), ("ok", SCANNED), "concurrent scan")
