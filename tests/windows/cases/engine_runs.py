"""Engine runs under Wine: the stand-in again, with a fake engine that takes
its time, and another Windows program (--probe, app_probe.cpp) that asks
about the app's window and processes from outside."""

import os
import time

from driver.checks import check, ok, refused, wait_for
from driver.registry import case
from driver.session import TITLE, install_fakes, probe, read_lines, windows_path, write_text
from driver.standin import UI_PAGE

ENGINE_RUN_EVENT = "tessaly://engine-run"
REPORT = '{"findings":[]}'


@case()
def engine_runs(s):
    """While a scan runs, another Windows program finds the window answering
    and not hung, and the scan's events reach the page; an answer owed to a
    page that has gone is dropped; a cancel ends the engine and what it
    started; a scan is answered while a context menu is open (its modal loop
    runs the tasks); closing the window during a scan removes it at once and
    ends the app and the engine; and ending the app outright
    (TerminateProcess) during a scan ends the engine and what it started."""
    check(s.tools.probe, "the engine_runs case needs --probe")
    s.in_a_prefix_retried(lambda prefix: engine_runs_in(s, prefix))


def start_app(prefix, name, fakes, **options):
    """The app against a stand-in of its own (in the folder `name`), the fake
    engine first on its PATH."""
    runtime = prefix.install_standin(os.path.join(prefix.folder, name))
    prefix.idle()
    return prefix.start_app(name, runtime=runtime, WINEPATH=windows_path(fakes), **options)


def listening_page(app):
    """The page, once the app has navigated to it, listening to engine runs."""
    app.navigated(UI_PAGE, "the navigation to the UI page")
    page = app.page()
    ok(page.call("event.listen", {"event": ENGINE_RUN_EVENT, "handler": 21}), "event.listen")
    return page


def engine_states(page):
    return [(e["payload"]["phase"], e["payload"]["state"]) for e in page.events(ENGINE_RUN_EVENT)]


def engine_runs_in(s, prefix):
    fakes = os.path.join(prefix.folder, "fakes")
    install_fakes(fakes, s.tools.fake_child)
    node_pids = os.path.join(fakes, "node.pids")

    # While a scan runs: the window answers another program, the page
    # follows the run, and the report comes whole at its end.
    write_text(os.path.join(fakes, "scan.sleep"), "8000")
    with start_app(prefix, "first", fakes, retry_without_window=True) as app:
        page = listening_page(app)
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        wait_for(lambda: ("scan", "started") in engine_states(page), 30, "the scan's start event")
        found = probe(prefix, "responsive", TITLE, "3000")
        check(not page.answers(scan), "the scan ended before the probe did: the probe saw no engine run")
        check(found["probes"] >= 8 and found["unanswered"] == 0 and found["hung"] == 0,
              f"the window did not answer another program during a scan: {found}")
        answer = wait_for(lambda: page.answers(scan), 60, "the scan's answer")[0]
        check(ok(answer, "execute_scan") == REPORT, f"the scan's report: {answer}")
        # Silence too is reported while the engine runs.
        states = engine_states(page)
        check(states[0] == ("scan", "started") and ("scan", "running") in states and states[-1] == ("scan", "ended"),
              f"engine-run events: {states}")

        # An answer owed to a page that has gone is dropped: the next page
        # numbers its calls afresh, and would take it for one of its own.
        os.remove(node_pids)
        write_text(os.path.join(fakes, "scan.sleep"), "3000")
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        engine = wait_for(lambda: read_lines(node_pids), 30, "the engine")
        app.runtime.send({"op": "navigation", "uri": UI_PAGE})
        wait_for(lambda: len(app.runtime.navigations(UI_PAGE)) == 2, 30, "the navigation")
        check(all(probe(prefix, "ended", "20000", *engine).values()), "the engine did not end")
        time.sleep(2)
        check(not page.answers(scan), f"the answer to the page that went reached the next: {page.answers(scan)}")
        check(isinstance(ok(page.call("get_engine_telemetry"), "telemetry"), dict), "no telemetry after navigation")

        # A cancel ends the scan's engine and what the engine started; the
        # call answers that it was cancelled.
        os.remove(node_pids)
        write_text(os.path.join(fakes, "scan.sleep"), "60000")
        write_text(os.path.join(fakes, "scan.grandchild"), "60000")
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        pids = wait_for(lambda: len(read_lines(node_pids)) == 2 and read_lines(node_pids), 30,
                        "the engine and its own child")
        check(ok(page.call("cancel_engine_run"), "cancel_engine_run") is True, "cancel_engine_run found no run")
        refused(wait_for(lambda: page.answers(scan), 30, "the cancelled scan's answer")[0],
                "Scan error: cancelled", "the cancelled scan")
        ended = probe(prefix, "ended", "10000", *pids)
        check(all(ended.values()), f"the engine or its child outlived the cancel: {ended}")

        # A menu's modal loop runs what the worker hands the UI thread: a
        # scan's answer arrives while a context menu stays open.
        os.remove(os.path.join(fakes, "scan.grandchild"))
        write_text(os.path.join(fakes, "scan.sleep"), "2000")
        item = ok(page.call("menu.new", {"kind": "MenuItem", "options": {"id": "first", "text": "First"}}), "menu.new")
        menu = ok(page.call("menu.new", {"kind": "Menu", "options": {"items": [item["rid"]]}}), "menu.new")
        ok(page.call("menu.popup", {"rid": menu["rid"], "at": {"x": 100, "y": 120}}), "menu.popup")
        wait_for(lambda: probe(prefix, "menu", TITLE)["open"], 30, "the context menu")
        scan = page.post("execute_scan", {"workspacePath": "C:\\work"})
        answer = wait_for(lambda: page.answers(scan), 30, "the scan's answer with the menu open")[0]
        check(ok(answer, "execute_scan") == REPORT, f"the scan's report: {answer}")
        check(probe(prefix, "menu", TITLE)["open"], "the menu closed before the scan's answer came")
        s.screen.tool("xdotool", "key", "Escape")
        wait_for(lambda: not probe(prefix, "menu", TITLE)["open"], 30, "the menu to close")
        write_text(os.path.join(fakes, "scan.sleep"), "60000")
        write_text(os.path.join(fakes, "scan.grandchild"), "60000")

        # Closing the window during a scan: the window goes at once, the
        # engine is ended and the app ends by itself.
        os.remove(node_pids)
        page.post("execute_scan", {"workspacePath": "C:\\work"})
        wait_for(lambda: len(read_lines(node_pids)) == 2, 30, "the engine and its own child")
        check(ok(page.call("window.close"), "window.close") is None, "window.close answers null")
        wait_for(lambda: not s.screen.windows(TITLE), 10, "the window to go")
        # Well before the engine's minute is over.
        status = app.finish(30)
        check(status == 0, f"exit status {status} after the window closed during a scan, expected 0")
        ended = probe(prefix, "ended", "10000", *read_lines(node_pids))
        check(all(ended.values()), f"the engine outlived the app: {ended}")
    prefix.idle()

    # Ending the app outright during a scan whose engine started a program
    # of its own: both go with it.
    os.remove(node_pids)
    with start_app(prefix, "second", fakes) as app:
        page = listening_page(app)
        page.post("execute_scan", {"workspacePath": "C:\\work"})
        pids = wait_for(lambda: len(read_lines(node_pids)) == 2 and read_lines(node_pids), 30,
                        "the engine and its own child")
        check(not any(probe(prefix, "ended", "0", *pids).values()), f"the engine or its child did not run: {pids}")
        probe(prefix, "kill", TITLE)
        app.finish(30)
        ended = probe(prefix, "ended", "10000", *pids)
        check(all(ended.values()), f"the engine or its child outlived the app: {ended}")
