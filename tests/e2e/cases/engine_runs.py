"""Engine runs while the window lives: the window answers its window manager
and the page during a scan, runs keep their call order and report progress,
a cancel or a close ends a scan's whole process tree but never cuts a clean,
and no engine process outlives the app or lingers as a zombie."""

import json
import os
import signal
import subprocess
import time

from driver.checks import check, equal, outcome, wait_for
from driver.processes import running, spawn, state
from driver.registry import case

SCANNED = '{"findings":[],"workspace":"scanned"}'
CLEAN_MARKER = "step 1\nstep 2\nstep 3\n"
EVENT_FIELDS = {"command", "phase", "state", "elapsedMs", "outputBytes"}


def ticks(count):
    """What the fake engine writes for "<count> MS" in its .ticks file."""
    return "".join(f"tick {i}\n" for i in range(1, count + 1))


def new_pids(s, known, count):
    """The ids of the fake node's runs (and grandchildren) after the first
    `known`, once there are `count` of them."""
    pids = s.fake_pids("node")[known:]
    return pids if len(pids) >= count else None


def exit_time(s, timeout):
    """The time.time() at which the app was seen to have exited, looking
    every 10 ms."""
    return wait_for(lambda: s.app.poll() is not None and time.time(), timeout,
                    "the app to exit", interval=0.01)


def check_gone(pids, what, timeout=1.0):
    """Waits up to timeout for none of pids to run."""
    wait_for(lambda: not any(running(pid) for pid in pids), timeout,
             f"{what} to end: {[(pid, state(pid)) for pid in pids]}", interval=0.02)


def phases(events):
    """The engine-run events, split into the phases they report, each checked:
    "started" with zeros first, "ended" exactly once and last, "running" in
    between at most four times a second and only when outputBytes changed or
    a second has passed, the figures never going back, nothing else sent."""
    runs = []
    for event in events:
        equal(set(event), EVENT_FIELDS, f"the fields of an engine-run event {event}")
        if event["state"] == "started":
            check(not runs or runs[-1][-1]["state"] == "ended",
                  f"a phase started before the last one ended: {runs[-1] if runs else ''} {event}")
            equal((event["elapsedMs"], event["outputBytes"]), (0, 0), "a started event's figures")
            runs.append([event])
            continue
        check(runs and runs[-1][-1]["state"] != "ended", f"an event outside a phase: {event}")
        last = runs[-1][-1]
        equal((event["command"], event["phase"]), (last["command"], last["phase"]),
              f"the phase of {event} after {last}")
        check(event["outputBytes"] >= last["outputBytes"] and event["elapsedMs"] >= last["elapsedMs"],
              f"figures going back: {last} then {event}")
        if event["state"] == "running":
            gap = event["elapsedMs"] - last["elapsedMs"]
            # elapsedMs is cut to whole milliseconds.
            check(last["state"] == "started" or gap >= 249,
                  f"running events {gap} ms apart: {last} then {event}")
            check(event["outputBytes"] != last["outputBytes"] or gap >= 999,
                  f"a running event with no new output within a second: {last} then {event}")
        else:
            equal(event["state"], "ended", f"the state of {event}")
        runs[-1].append(event)
    check(runs and runs[-1][-1]["state"] == "ended", f"the last phase has not ended: {runs[-1:]}")
    return runs


@case()
def engine_run_keeps_window_alive(s):
    # The first scan lasts 10 s, writing a line every half second; the test
    # works the window meanwhile, then shortens the second scan.
    s.fake("scan.ticks", "20 500")
    s.fake("scan.stdout", SCANNED)
    s.launch()
    window = s.window()
    s.report("scans-called")
    first = wait_for(lambda: s.fake_pids("node"), 20, "the first scan's engine")[0]
    check("_NET_WM_PING" in s.screen.prop(window, "WM_PROTOCOLS"),
          f"the window does not take pings: {s.screen.prop(window, 'WM_PROTOCOLS')}")
    before = s.screen.geometry(window)
    s.step("paint")
    s.report("painted")
    centre = (before["x"] + before["width"] // 2, before["y"] + before["height"] // 2)
    wait_for(lambda: s.screen.pixel(s.screen.screenshot(os.path.join(s.dir, "painted.png")),
                                    *centre) == "srgb(200,30,60)",
             3, "the page's new colour on the screen")

    # The window manager's liveness check, over the rest of the checks. (Not
    # over a screenshot, which holds the X server itself for up to 0.2 s.)
    probe = spawn([s.tools.wm_probe, "ping", window, "25", "200", "1000"], env=s.screen.env(),
                  stdout=subprocess.PIPE, text=True)
    s.processes.append(probe)

    place = (before["x"] + 160, before["y"] + 60)
    s.screen.run(["xdotool", "windowmove", window, str(place[0]), str(place[1])])
    wait_for(lambda: (s.screen.geometry(window)["x"], s.screen.geometry(window)["y"]) == place, 3,
             f"the window to move to {place}")
    s.step("position")
    position = s.report("position")
    equal(outcome(position), ("ok", {"x": place[0], "y": place[1]}), "the page's outer position")

    s.step("minimize")
    minimized = s.report("minimized")
    equal(minimized["settled"], [], "scans answered before the window calls")
    equal(outcome(minimized["minimize"]), ("ok", None), "answer to minimize")
    for answer in minimized["maximized"]:
        equal(outcome(answer), ("ok", False), "answer to is_maximized")
    took = [round(answer["ms"], 1) for answer in [position, minimized["minimize"], *minimized["maximized"]]]
    check(max(took) < 50, f"window calls during a scan took {took} ms (outer position, minimize, "
                          f"is_maximized x3)")
    wait_for(lambda: s.screen.wm_state(window) == "Iconic", 5, "the window to be minimized")
    s.step("restore")
    equal(outcome(s.report("restored")), ("ok", None), "answer to set_focus")

    pongs, _ = probe.communicate(timeout=20)
    pongs = pongs.split()
    equal(len(pongs), 25, f"ping tries: {pongs}")
    check(all(pong != "timeout" and float(pong) < 100 for pong in pongs),
          f"ping answers during a scan (ms): {pongs}")
    print(f"during the scan: pings answered in at most {max(map(float, pongs)):.1f} ms; window calls "
          f"took {took} ms")
    check(running(first), "the first scan ended before the window checks did: they prove nothing")
    equal(s.fake_pids("node"), [first], "engines started while the first scan ran")
    s.fake("scan.ticks", "2 100")

    scans = s.report("scans", timeout=20)
    equal(scans["settled"], ["first", "second"], "the order the scans were answered in")
    equal(outcome(scans["first"]), ("ok", ticks(20) + SCANNED), "the first scan's answer")
    equal(outcome(scans["second"]), ("ok", ticks(2) + SCANNED), "the second scan's answer")
    equal([args[2] for args in s.fake_log("node")], ["/w/first", "/w/second"], "the scans run")

    # A clean that writes nothing for over a second, then its scan.
    s.fake("clean.steps", "2 600")
    s.step("clean")
    equal(outcome(s.report("clean")), ("ok", ticks(2) + SCANNED), "the clean's answer")

    arrived = s.report("events")["events"]
    runs = phases([entry["payload"] for entry in arrived])
    equal([(run[0]["command"], run[0]["phase"]) for run in runs],
          [("execute_scan", "scan"), ("execute_scan", "scan"),
           ("execute_clean", "clean"), ("execute_clean", "scan")], "the phases reported")
    long_scan, short_scan, clean, follow_up = runs
    growing = [event["outputBytes"] for event in long_scan if event["state"] == "running"]
    check(len(growing) >= 5 and len(set(growing)) >= 5,
          f"outputBytes of the running events of a 10 s scan writing every 0.5 s: {growing}")
    equal(long_scan[-1]["outputBytes"], len(ticks(20) + SCANNED), "outputBytes at the first scan's end")
    check(long_scan[-1]["elapsedMs"] >= 9500, f"the first scan's length: {long_scan[-1]}")
    # Each came while the scan ran, not held back until its end.
    lag = [round(entry["at"] - arrived[0]["at"] - entry["payload"]["elapsedMs"])
           for entry in arrived[:len(long_scan)]]
    check(max(map(abs, lag)) < 1000, f"the first scan's events came late by {lag} ms")
    equal(short_scan[-1]["outputBytes"], len(ticks(2) + SCANNED), "outputBytes at the second scan's end")
    equal(clean[-1]["outputBytes"], 0, "outputBytes at the clean's end")
    check(any(event["state"] == "running" for event in clean),
          f"no running event in a clean of 1.2 s: {clean}")
    equal(follow_up[-1]["outputBytes"], len(ticks(2) + SCANNED), "outputBytes at the follow-up scan's end")


@case()
def engine_run_cancel(s):
    s.launch()
    equal(outcome(s.report("idle-cancel")), ("ok", False), "cancel with nothing running")

    # An engine that writes a large report and exits at once, leaving a
    # grandchild that holds its outputs open for 3 s.
    report = json.dumps({"findings": [{"file": f"src/f{i}.js", "line": i} for i in range(6000)]})
    check(len(report) > 150_000, "the report must be larger than a pipe holds")
    s.fake("scan.stdout", report)
    s.fake("scan.grandchild", "3000")
    s.step("held-pipe")
    node, grandchild = wait_for(lambda: new_pids(s, 0, 2), 10, "the engine and its grandchild")
    wait_for(lambda: state(node) is None, 1,
             f"the engine to be reaped while its grandchild holds its output (state {state(node)})",
             interval=0.02)
    check(running(grandchild), "the grandchild ended before the engine was reaped: the check proves nothing")
    held = s.report("held-pipe")
    equal(outcome(held), ("ok", report), "the answer of a scan whose output a grandchild held")
    check(held["ms"] >= 2500, f"answered after {held['ms']:.0f} ms: the grandchild did not hold the output")

    # Two scans, each cancelled while it runs: the second waits for the first.
    s.fake("scan.stdout", SCANNED)
    s.fake("scan.sleep", "30000")
    s.fake("scan.grandchild", "30000")
    known = len(s.fake_pids("node"))
    s.step("cancel-scans")
    for label in ("first", "second"):
        s.report(f"{label}-running")
        tree = wait_for(lambda: new_pids(s, known, 2), 10, f"the {label} scan's engine and its grandchild")[:2]
        known += 2
        s.step(f"cancel-{label}")
        cancelled = s.report(f"cancelled-{label}")
        equal(outcome(cancelled["cancel"]), ("ok", True), f"cancel during the {label} scan")
        equal(outcome(cancelled), ("err", "Scan error: cancelled"), f"the {label} scan's answer")
        check(cancelled["ms"] < 1000, f"the {label} scan answered {cancelled['ms']:.0f} ms after the cancel")
        check_gone(tree, f"the {label} scan's engine and grandchild")
        wait_for(lambda: state(tree[0]) is None, 1, f"the {label} scan's engine to be reaped")
    equal([args[2] for args in s.fake_log("node")[1:]], ["/w/first", "/w/second"], "the scans run")

    # A clean cancelled as its engine starts still ends by itself, and no
    # scan follows it.
    s.unfake("scan.sleep", "scan.grandchild")
    s.fake("clean.steps", "3 500")
    s.step("cancel-clean")
    cancelled = s.report("cancelled-clean")
    equal(outcome(cancelled["cancel"]), ("ok", True), "cancel during the clean")
    equal(outcome(cancelled), ("err", "Clean error: cancelled"), "the cancelled clean's answer")
    equal(s.fake_read("clean.marker"), CLEAN_MARKER, "the clean's marker when its call was answered")
    equal([args[1] for args in s.fake_log("node")[3:]], ["clean"], "engine runs for the cancelled clean")

    # A cancel during the scan that follows a clean ends that scan.
    s.unfake("clean.steps")
    s.fake("scan.sleep", "30000")
    s.fake("scan.grandchild", "30000")
    known = len(s.fake_pids("node"))
    s.step("cancel-follow-up")
    s.report("follow-up-running")
    tree = wait_for(lambda: new_pids(s, known, 3), 10, "the clean's engine, its scan's and a grandchild")
    s.step("cancel-follow-up-scan")
    cancelled = s.report("cancelled-follow-up")
    equal(outcome(cancelled["cancel"]), ("ok", True), "cancel during the clean's scan")
    equal(outcome(cancelled), ("err", "Clean error: cancelled"), "the answer of a clean whose scan was cancelled")
    check(cancelled["ms"] < 1000, f"the clean answered {cancelled['ms']:.0f} ms after the cancel")
    check_gone(tree, "the clean's and its scan's engines")

    equal(outcome(s.report("idle-cancel-again")), ("ok", False), "cancel after the runs")
    runs = phases(s.report("events")["events"])
    equal([(run[0]["command"], run[0]["phase"]) for run in runs],
          [("execute_scan", "scan")] * 3 +
          [("execute_clean", "clean"), ("execute_clean", "clean"), ("execute_clean", "scan")],
          "the phases reported")


@case()
def engine_run_close_during_scan(s):
    s.fake("scan.sleep", "30000")
    s.fake("scan.grandchild", "30000")
    s.launch()
    tree = wait_for(lambda: new_pids(s, 0, 2), 20, "the scan's engine and its grandchild")
    s.step("close")
    exited = exit_time(s, 10)
    took = exited - s.report("closing")["at"] / 1000
    equal(s.app.returncode, 0, "exit status after a close during a scan")
    check(took < 1.0, f"the app exited {took:.2f} s after window.close")
    check_gone(tree, "the scan's engine and grandchild", timeout=0.1)


def shown(s, window):
    return "IsViewable" in s.screen.run(["xwininfo", "-id", window], check_rc=False)


@case()
def engine_run_close_during_clean(s):
    s.fake("clean.steps", "3 700")
    s.launch()
    window = s.window()
    clean = wait_for(lambda: s.fake_pids("node"), 20, "the clean's engine")[0]
    # As the window manager closes it when the user asks (a task bar, Alt+F4).
    s.screen.run([s.tools.wm_probe, "close", window])
    closing = time.monotonic()
    wait_for(lambda: not shown(s, window), 0.5, "the window to go", interval=0.02)
    hidden = time.monotonic() - closing
    check("step 3" not in s.fake_read("clean.marker"),
          "the clean ended before the window went: the case proves nothing")

    def clean_done():
        return s.fake_read("clean.marker") == CLEAN_MARKER and time.time()
    done = wait_for(lambda: clean_done() or (s.app.poll() is not None and time.time()), 5,
                    "the clean to end")
    equal(s.fake_read("clean.marker"), CLEAN_MARKER,
          f"the clean's marker when the app exited with {s.app.returncode}")
    exited = exit_time(s, 5)
    equal(s.app.returncode, 0, "exit status after a close during a clean")
    check(exited - done < 1.0, f"the app exited {exited - done:.2f} s after the clean ended")
    check(not running(clean), "the clean's engine runs after the app exited")
    equal([args[1] for args in s.fake_log("node")], ["clean"], "engine runs")
    print(f"window gone {hidden:.2f} s after the close")


@case()
def engine_runs_die_with_app(s):
    runs = [("execute_scan", {"scan.sleep": "30000", "scan.grandchild": "8000"}, 2),
            ("execute_clean", {"clean.steps": "3 700"}, 1)]
    for command, files, count in runs:
        for file, content in files.items():
            s.fake(file, content)
        s.step("run", {"command": command})
        known = len(s.fake_pids("node"))
        app = s.launch()
        tree = wait_for(lambda: new_pids(s, known, count), 20, f"the engine of {command}")
        app.send_signal(signal.SIGKILL)
        app.wait()
        wait_for(lambda: not running(tree[0]), 1, f"the engine of {command} to end with the app",
                 interval=0.02)
        if command == "execute_clean":
            time.sleep(0.8)  # past the next step a running clean would write
            check("step 3" not in s.fake_read("clean.marker"), "the clean ran on after the app was killed")
        for grandchild in tree[1:]:
            # Nothing ends a grandchild once the app and its engine are gone.
            print(f"{command}: the engine's grandchild {'survived' if running(grandchild) else 'ended'}"
                  " the app's kill -9")
            if running(grandchild):
                os.kill(grandchild, signal.SIGKILL)
        s.unfake(*files)
