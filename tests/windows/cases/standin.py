"""The development app against the stand-in runtime: start-up to a
navigated window, the window as X sees it, page calls through the bridge
(the test plays the bridge script, using the secret the shell put into it),
refusals, window operations, files dropped, a tray icon, new windows,
navigations, the UI's documents served with the policy, and close."""

import os
import time

from driver import network
from driver.checks import check, ok, refused, wait_for
from driver.registry import case
from driver.screen import SIZE
from driver.session import TITLE, install_fakes, probe, windows_path
from driver.standin import POLICY_HEADER, UI_ORIGIN, UI_PAGE, Page, secret_in

ACL_REFUSAL = "Command get_engine_telemetry not allowed by ACL"
WS_THICKFRAME = 0x00040000
WS_EX_LAYERED = 0x00080000
WS_EX_NOREDIRECTIONBITMAP = 0x00200000
HTCLIENT, HTLEFT, HTRIGHT, HTTOPLEFT, HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT = 1, 10, 11, 13, 14, 15, 16, 17


@case(own_network=True)
def standin(s):
    """The stand-in registered where the real runtime is found. Runs in a
    network namespace of its own to serve the UI's document on port 1430;
    where it cannot, only the server-down answer is checked."""
    s.in_a_prefix_retried(lambda prefix: standin_session(s, prefix))


def standin_session(s, prefix):
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    fakes = os.path.join(prefix.folder, "fakes")
    install_fakes(fakes, s.tools.fake_child)
    prefix.idle()
    dwm_calls = prefix.install_dwm_recorder()
    prefix.frames_drawn_by_wine()
    with prefix.start_app(runtime=runtime, retry_without_window=True, WINEPATH=windows_path(fakes)) as app:
        page = start_up(app)
        frame = see_through_window_with_the_page_at_full_size(prefix, runtime, dwm_calls)
        focus_goes_to_the_page(runtime, frame)
        window, geometry, border = window_on_screen(s.screen, frame)
        geometry = resize_from_the_bottom_edge(s.screen, runtime, window, geometry, border)
        commands_and_refusals(page)
        large_text_answers(page, fakes)
        window_operations(s.screen, page, window, geometry, border)
        check_file_drops(runtime, page, offset={"x": 0, "y": 0})
        tray_icon(page)
        maximize_and_restore(s.screen, page, window, geometry)
        new_windows_navigations_and_documents(runtime)
        drag_the_window(s.screen, page, window, geometry, border)

        # Closing the last window ends the process.
        check(ok(page.call("window.close"), "window.close") is None, "window.close answers null")
        wait_for(lambda: app.poll() is not None, 30, "the end of the process")
        check(runtime.entries("call", "Close"), "the web view was not closed with its window")
        status = app.finish(60)
        check(status == 0, f"exit status {status} after the window closed, expected 0")


def start_up(app):
    """The navigation to the UI page, after the page scripts and handlers
    are in place; the page, played with the bridge script's secret."""
    runtime = app.runtime
    navigated = app.navigated(UI_PAGE, "the navigation to the UI page")
    check(not navigated["cancelled"], "the UI page's navigation was cancelled")

    # Start-up order: both page scripts confirmed before the navigation.
    names = [e.get("call") or e.get("event") for e in runtime.log()]
    check(names.count("AddScriptToExecuteOnDocumentCreatedCompleted") == 2, f"script completions: {names}")
    last_script = max(i for i, n in enumerate(names) if n == "AddScriptToExecuteOnDocumentCreatedCompleted")
    check(last_script < names.index("Navigate"), f"navigated before both scripts were in place: {names}")
    for handler in ("add_WebMessageReceived", "add_NewWindowRequested", "add_NavigationStarting",
                    "add_WebResourceRequested"):
        check(handler in names and names.index(handler) < names.index("Navigate"), f"{handler} missing: {names}")
    create = runtime.entries("call", "CreateWebViewEnvironmentWithOptionsInternal")
    check(len(create) == 1 and create[0]["user_data_folder"] and not create[0]["options"],
          f"environment creation: {create}")
    settings = {e["call"]: e["value"] for e in runtime.log() if e.get("call", "").startswith("put_Is")}
    check(settings.get("put_IsZoomControlEnabled") is False and settings.get("put_IsScriptEnabled") is True,
          f"settings: {settings}")
    check(runtime.entries("call", "put_DefaultBackgroundColor")[-1]["a"] == 0, "the background is not transparent")

    scripts = [e["script"] for e in runtime.entries("call", "AddScriptToExecuteOnDocumentCreated")]
    bridge = [script for script in scripts if "chrome.webview" in script]
    check(len(bridge) == 1, "no bridge script with the web view's transport")
    for script in scripts:
        check(script.startswith(f'if (window === window.top && location.origin === "{UI_ORIGIN}")'),
              "a page script runs outside the UI's top-level pages")
    return Page(runtime, secret_in(bridge[0]))


def window_on_screen(screen, frame):
    """The window as X sees it: the whole window Windows reports (`frame`),
    its client area centred, no maximum size. The window, its geometry and
    its sizing border. (Whether it has a title bar is Windows' answer: the
    client area reaches the window's top.)"""
    window = wait_for(lambda: screen.windows(TITLE), 30, "the main window")[0]
    left, top, width, height = screen.geometry(window)
    outer, client = frame["window"], frame["client"]
    check((left, top, left + width, top + height) == tuple(outer),
          f"the window on X at {left},{top} {width}x{height}; Windows says {outer}")
    check(client[:2] == [(SIZE[0] - 1440) // 2, (SIZE[1] - 880) // 2], f"the client area is not centred: {client}")
    hints = screen.tool("xprop", "-id", window, "WM_NORMAL_HINTS")
    check("maximum size" not in hints, f"a maximum size is set: {hints}")
    return window, (left, top, width, height), client[0] - outer[0]


def see_through_window_with_the_page_at_full_size(prefix, runtime, dwm_calls):
    """DWM's frame over the whole client area (margins -1) on a window with a
    surface of its own (not layered, a redirection bitmap), which paints
    black (clear under that frame) where the page paints nothing and claims
    the background erase; the client area and the web view exactly the
    configured 1440 x 880 at 96 DPI, with the sizing border outside it at the
    sides and the bottom, answered as edges. What Windows, probed from
    outside, reports about the window."""
    frame = probe(prefix, "frame", TITLE)
    outer, client = frame["window"], frame["client"]
    check((client[2] - client[0], client[3] - client[1]) == (1440, 880), f"client area {client}, expected 1440x880")
    border = client[0] - outer[0]
    check(border > 0 and outer[2] - client[2] == border and outer[3] - client[3] == border and outer[1] == client[1],
          f"the sizing border is not at the sides and the bottom alone: window {outer}, client {client}")
    bounds = runtime.entries("call", "put_Bounds")[-1]
    check([bounds[k] for k in ("left", "top", "right", "bottom")] == [0, 0, 1440, 880],
          f"web view bounds {bounds}, expected the whole client area")
    check(frame["style"] & WS_THICKFRAME and not frame["ex_style"] & (WS_EX_LAYERED | WS_EX_NOREDIRECTIONBITMAP),
          f"styles {frame['style']:#x}, {frame['ex_style']:#x}")
    extended = [(c["left"], c["right"], c["top"], c["bottom"]) for c in dwm_calls()]
    check(extended and set(extended) == {(-1, -1, -1, -1)},
          f"DWM's frame was not extended over the whole client area: {extended}")

    middle_x, middle_y = (client[0] + client[2]) // 2, (client[1] + client[3]) // 2
    points = {(middle_x, middle_y): HTCLIENT, (outer[0], middle_y): HTLEFT, (outer[2] - 1, middle_y): HTRIGHT,
              (middle_x, outer[3] - 1): HTBOTTOM, (outer[0], outer[3] - 1): HTBOTTOMLEFT,
              (outer[2] - 1, outer[3] - 1): HTBOTTOMRIGHT, (outer[0], outer[1]): HTTOPLEFT,
              (outer[2] - 1, outer[1]): HTTOPRIGHT}
    answers = probe(prefix, "hit", TITLE, *(str(v) for point in points for v in point))
    check(answers == list(points.values()), f"hit tests {answers}, expected {list(points.values())} at {list(points)}")

    runtime.send({"op": "paint_host"})
    painted = runtime.wait_for_event("paint_host")
    check(painted["host"] and painted["before"] == 0xFFFFFF, f"the window could not be filled white: {painted}")
    check(painted["painted"] == 0 and painted["validated"], f"WM_PAINT did not paint the window black: {painted}")
    check(painted["erase_answer"] != 0, f"WM_ERASEBKGND was left to Windows' brush: {painted}")
    return frame


def focus_goes_to_the_page(runtime, frame):
    """The window has the keyboard focus, and hands it to the web view once
    the controller exists (the web view's own child window takes it there),
    and again whenever it gets the focus back."""
    check(frame["focused"], "the window did not take the keyboard focus")
    names = [e.get("call") or e.get("event") for e in runtime.log()]
    moved = [i for i, n in enumerate(names) if n == "MoveFocus"]
    check(moved and moved[0] > names.index("CreateCoreWebView2ControllerCompleted"),
          f"the focus was not moved to the web view after it was created: {names}")
    first = runtime.entries("call", "MoveFocus")[0]
    check(first["reason"] == 0 and first["host_focused"], f"MoveFocus: {first}")
    before = len(runtime.entries("call", "MoveFocus"))
    runtime.send({"op": "refocus_host"})
    check(runtime.wait_for_event("refocus_host")["focused"], "the stand-in could not give the window the focus")
    again = runtime.entries("call", "MoveFocus")[before:]
    check(again and again[0]["reason"] == 0, f"the focus given back did not go on to the web view: {again}")


def resize_from_the_bottom_edge(screen, runtime, window, geometry, border):
    """Resizing from the bottom edge, the sizing border below the client
    area (the others are off this narrow screen), with Windows' own sizing
    loop, down to the minimum size and no further, and back; the web view
    the whole client area all the while; the window's geometry after."""
    left, top, width, height = geometry
    bottom = top + height
    screen.drag((600, bottom - 2), (600, bottom + 40))
    wait_for(lambda: screen.geometry(window)[3] >= height + 35, 10, "the window resized from its edge")
    time.sleep(0.5)
    grown = screen.geometry(window)
    check(grown[:3] == (left, top, width) and grown[3] <= height + 45, f"resized from the bottom edge: {grown}")
    last = runtime.entries("call", "put_Bounds")[-1]
    check(last["top"] == 0 and last["bottom"] == grown[3] - border, f"the web view did not follow the resize: {last}")
    screen.drag((600, top + grown[3] - 2), (600, 200))
    wait_for(lambda: screen.geometry(window)[3] == 820 + border, 10, "the window at its minimum height")
    last = runtime.entries("call", "put_Bounds")[-1]
    check(last["bottom"] - last["top"] == 820, f"the web view at the minimum height: {last}")
    screen.drag((600, top + 820 + border - 2), (600, bottom - 2))
    geometry = wait_for(lambda: screen.geometry(window)[3] == height and screen.geometry(window), 10,
                        "the window back at its size")
    check(geometry[2] == width, f"resizing the height changed the width to {geometry[2]}")
    return geometry


def commands_and_refusals(page):
    """The program's four commands through the bridge, and calls refused:
    bad arguments, an unknown name, a foreign page, the right host on
    another port, a bad secret."""
    check(ok(page.call("execute_scan", {"workspacePath": "C:\\work"}), "execute_scan") == '{"findings":[]}',
          "execute_scan did not answer the engine's report")
    check(ok(page.call("execute_clean", {"workspacePath": "C:\\work"}), "execute_clean") == '{"findings":[]}',
          "execute_clean did not answer the scan after cleaning")
    check(ok(page.call("select_folder"), "select_folder") == "C:\\picked\\folder", "select_folder's path")
    telemetry = ok(page.call("get_engine_telemetry"), "get_engine_telemetry")
    check(isinstance(telemetry, dict) and "version" in telemetry, f"telemetry: {telemetry}")
    refused(page.call("execute_scan", {}), "invalid args `workspacePath` for command `execute_scan`: "
            "command execute_scan missing required key workspacePath", "execute_scan without its argument")
    refused(page.call("no_such_command"), "Command no_such_command not found", "an unknown name")

    for source, origin in (("https://example.com/index.html", "https://example.com"),
                           ("http://localhost:1431/index.html", UI_ORIGIN),
                           ("http://127.0.0.1:1430/index.html", UI_ORIGIN)):
        refused(page.call("get_engine_telemetry", source=source, origin=origin), ACL_REFUSAL,
                f"a call from {source}")
    # Without the launch's secret the answer names no call: its number is
    # whoever posted it's, and could be one the bridge script waits on.
    unnumbered = lambda: [m for m in page.messages() if "call" in m and m["call"] is None]
    before = len(unnumbered())
    page.post("get_engine_telemetry", secret="0" * 64)
    answer = wait_for(lambda: unnumbered()[before:], 60, "the answer to a call without the launch's secret")[0]
    refused(answer, ACL_REFUSAL, "a call without the launch's secret")


def large_text_answers(page, fakes):
    """A large report and the same text as a scan's error come as strings of
    their own behind the header, exact: a byte order mark first, invalid
    bytes (replaced), four-byte characters, quotes and controls; a text that
    holds a NUL, which such a string cannot carry, comes as an answer text."""
    lines = ["\ufeff".encode()]
    for i in range(30000):
        lines.append(f'{{"file":"src/m\u00e9dul{i}.js","note":"q \\" \t \U0001F600 \u2028"}}\n'.encode())
        if i % 5000 == 17:
            lines.append(b"broken \xff here \xe2\x82 and \x01 there\n")
    report = b"".join(lines)
    text = report.decode("utf-8", errors="replace")

    def engine(stdout, stderr=b"", exit_code=0):
        for suffix, content in ((".stdout", stdout), (".stderr", stderr), (".exit", str(exit_code).encode())):
            with open(os.path.join(fakes, "scan" + suffix), "wb") as out:
                out.write(content)

    engine(report)
    answer = page.call("execute_scan", {"workspacePath": "C:\\work"})
    check(answer.get("as") == "string", "the report did not come as a string of its own")
    check(ok(answer, "the large report") == text, "the large report is not the engine's text")
    engine(b" \r\n", report, 2)
    answer = page.call("execute_scan", {"workspacePath": "C:\\work"})
    check(answer.get("as") == "string", "the error did not come as a string of its own")
    refused(answer, "Scan error: " + text, "the large error")
    engine(b"before \x00 after")
    answer = page.call("execute_scan", {"workspacePath": "C:\\work"})
    check(answer.get("as") is None and ok(answer, "a report with a NUL") == "before \x00 after",
          f"a report with a NUL: {answer}")
    engine(b'{"findings":[]}')


def window_operations(screen, page, window, geometry, border):
    """Operations the policy refuses leave the window as it was; the
    window's queries as Windows (here Wine) answers them, against what X
    reports less the invisible sizing border."""
    left, top, width, height = geometry
    left, width, height = left + border, width - 2 * border, height - border
    refused(page.call("window.set_size", {"value": {"Physical": {"width": 800, "height": 600}}}),
            "Command window.set_size not allowed by ACL", "window.set_size")
    refused(page.call("window.maximize", source="https://example.com/", origin="https://example.com"),
            "Command window.maximize not allowed by ACL", "window.maximize from a foreign page")
    time.sleep(0.5)
    check(screen.geometry(window) == geometry, "a refused operation changed the window")
    check(ok(page.call("event.listen", {"event": "tessaly://resize", "handler": 7}), "event.listen") == 7,
          "event.listen answers the listener's number")
    check(ok(page.call("window.inner_size"), "window.inner_size") == {"width": width, "height": height},
          "inner size is not the client area's size on X")
    check(ok(page.call("window.inner_position"), "window.inner_position") == {"x": left, "y": top},
          "inner position is not the client area's place on X")
    check(ok(page.call("window.outer_size"), "window.outer_size") == {"width": width, "height": height},
          "a frameless window's outer size (what it shows) is its inner size")
    check(ok(page.call("window.is_maximized"), "window.is_maximized") is False, "maximized before maximize")
    check(ok(page.call("window.is_resizable"), "window.is_resizable") is True, "not resizable")
    check(ok(page.call("window.title"), "window.title") == TITLE, "the title")
    check(ok(page.call("window.scale_factor"), "window.scale_factor") == 1, "scale factor at 96 DPI")
    monitor = ok(page.call("window.current_monitor"), "window.current_monitor")
    check(monitor["position"] == {"x": 0, "y": 0} and monitor["size"] == {"width": SIZE[0], "height": SIZE[1]},
          f"the monitor is not the X screen: {monitor}")
    check(ok(page.call("window.available_monitors"), "window.available_monitors") == [monitor], "the monitors")
    check(ok(page.call("window.monitor_from_point", {"x": SIZE[0], "y": 0}), "monitor_from_point") is None,
          "a point right of the screen has a monitor")
    screen.tool("xdotool", "mousemove", "123", "234")
    check(ok(page.call("window.cursor_position"), "window.cursor_position") == {"x": 123, "y": 234},
          "the cursor is not where xdotool put it")
    check(ok(page.call("window.theme"), "window.theme") in ("light", "dark"), "the theme")
    check(ok(page.call("webview.webview_position"), "webview.webview_position") == {"x": 0, "y": 0},
          "the web view does not start at the client area's corner")


def check_file_drops(runtime, page, offset):
    """Files dragged onto the web view: the drag messages of the bridge
    script's transport (played here) become the window events, positions
    moved by the web view's offset, a drop's paths read from the File objects
    beside its message; messages that fail the bridge's checks change nothing."""
    kinds = ("enter", "over", "drop", "leave")
    for handler, kind in enumerate(kinds, start=11):
        ok(page.call("event.listen", {"event": f"tessaly://drag-{kind}", "handler": handler}), "event.listen")
    listener = dict(zip(kinds, range(11, 15)))
    at = lambda x, y: {"position": {"x": x + offset["x"], "y": y + offset["y"]}}
    folder, file = "C:\\work\\repo", "C:\\work\\notes d\u00e9j\u00e0.txt"
    foreign = "https://example.com"
    cases = (  # what, the message, the event it stands for (None: none)
        ("enter", lambda: page.drag("enter", (15, 30)), ("enter", at(15, 30))),
        ("over", lambda: page.drag("over", (16, 31)), ("over", at(16, 31))),
        ("leave", lambda: page.drag("leave"), ("leave", None)),
        ("a foreign script origin", lambda: page.drag("drop", (1, 1), [folder], origin=foreign), None),
        ("a foreign page", lambda: page.drag("drop", (1, 1), [folder], source=foreign + "/", origin=foreign), None),
        ("another secret", lambda: page.drag("enter", (1, 1), secret="0" * 64), None),
        ("no secret", lambda: page.drag("drop", (1, 1), [folder], secret=""), None),
        ("an unknown kind", lambda: page.drag("hover", (1, 1)), None),
        ("a drop of a folder, a file and an object that is none",
         lambda: page.drag("drop", (100, 200), [folder, None, file]),
         ("drop", {"paths": [folder, file], **at(100, 200)})),
    )
    expected = []
    for what, send, event in cases:
        send()
        if event is not None:
            kind, payload = event
            expected.append({"event": f"tessaly://drag-{kind}", "fromHost": True, "listeners": [listener[kind]], "payload": payload})

    def drag_events():
        found = [m for m in page.messages() if str(m.get("event", "")).startswith("tessaly://drag-")]
        return found if len(found) >= len(expected) else None
    # Commands run in order: once the last event is there, every message has been handled.
    check(wait_for(drag_events, 30, "the drag events") == expected,
          f"drag events: {drag_events()}, expected {expected}")
    check(len(runtime.entries("call", "get_AdditionalObjects")) == 1,
          "the files of a drag message that failed the checks were read")


def tray_icon(page):
    """A tray icon: Shell_NotifyIconW adds, changes and deletes it in Wine's
    notification area (a refusal would be the call's error)."""
    image = ok(page.call("image.new", {"rgba": [255, 0, 0, 255] * 4, "width": 2, "height": 2}), "image.new")
    tray = ok(page.call("tray.new", {"options": {"id": "main", "icon": image, "tooltip": "Scanner"}}),
              "tray.new")
    check(tray.get("id") == "main" and isinstance(tray.get("rid"), int), f"tray.new's answer: {tray}")
    for name, arguments in (("tray.set_tooltip", {"tooltip": "Scanning"}), ("tray.set_icon", {"icon": None}),
                            ("tray.set_visible", {"visible": False}), ("tray.set_visible", {"visible": True})):
        check(ok(page.call(name, {"rid": tray["rid"], **arguments}), name) is None, f"{name} answers null")
    check(ok(page.call("tray.remove_by_id", {"id": "main"}), "tray.remove_by_id") is True, "the tray icon removed")


def maximize_and_restore(screen, page, window, geometry):
    """Maximized, with a resize event to the page's listener; restored to
    where it was; dragging refused with no button held."""
    check(ok(page.call("window.maximize"), "window.maximize") is None, "window.maximize answers null")
    wait_for(lambda: screen.geometry(window)[2] >= SIZE[0], 10, "the maximized window")
    check(ok(page.call("window.is_maximized"), "window.is_maximized") is True, "not maximized after maximize")
    last = wait_for(lambda: page.events("tessaly://resize"), 10, "a resize event to the page")[-1]
    check(last["listeners"] == [7] and last["payload"]["width"] >= SIZE[0] - 20,
          f"the resize event: {last}")
    ok(page.call("window.toggle_maximize"), "window.toggle_maximize")
    wait_for(lambda: screen.geometry(window) == geometry, 10, "the restored window")
    refused(page.call("window.start_dragging"), "no mouse button is held down on the window",
            "window.start_dragging with no button held")


def new_windows_navigations_and_documents(runtime):
    """New windows refused, navigations away from the page, and the UI's
    documents: served by the shell with the policy; when the development
    server is down, as a 502 page that still carries it and names the step
    that failed; when it is up, its document with the server's own policy
    header replaced."""
    runtime.send({"op": "new_window", "uri": "https://example.com/"})
    request = runtime.wait_for_event("NewWindowRequested")
    check(request["handled"] and not request["new_window_set"], f"a new window was allowed: {request}")
    for uri, cancelled in (("file:///C:/dropped.html", True), ("FILE:///C:/dropped.txt", True),
                           ("http://localhost:1430/other.html", False)):
        runtime.send({"op": "navigation", "uri": uri})
        event = runtime.wait_for_event("NavigationStarting", lambda e, u=uri: e["uri"] == u)
        check(event["cancelled"] == cancelled, f"navigation to {uri}: {event}")
    runtime.send({"op": "web_resource", "uri": "https://example.com/index.html"})
    check(not runtime.wait_for_event("WebResourceRequested")["filtered"], "a foreign document was filtered")
    runtime.send({"op": "web_resource", "uri": UI_PAGE})
    served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"] == UI_PAGE)
    check(served["filtered"] and served["response"] is not None, f"the UI's document was not served: {served}")
    check(served["response"]["status"] == 502 and POLICY_HEADER in served["response"]["headers"],
          f"the document answered without a server: {served['response']}")
    # ... and a page of ours saying which step failed, with the system's code.
    failure = runtime.entries("call", "CreateWebResourceResponse")[-1].get("content") or ""
    check(f"loading {UI_PAGE} failed: " in failure and "(os error " in failure,
          f"the document without a server: {failure!r}")
    if not network.own():
        print("standin: no network namespace of its own: documents checked without a server only")
        return
    with network.DevServer():
        runtime.send({"op": "web_resource", "uri": UI_PAGE + "?from=server"})
        served = runtime.wait_for_event("WebResourceRequested", lambda e: e["uri"].endswith("?from=server"))
        check(served["response"] is not None and served["response"]["status"] == 200,
              f"the document from the development server: {served}")
        headers = served["response"]["headers"]
        check(POLICY_HEADER in headers and "default-src *" not in headers and "text/html" in headers,
              f"the document's headers: {headers!r}")
        created = runtime.entries("call", "CreateWebResourceResponse")[-1]
        check(created.get("content") == network.DevServer.BODY, f"the document's body: {created}")


def drag_the_window(screen, page, window, geometry, border):
    """Dragging: the page asks while the button is held, Windows moves the
    window, and the page's listener hears where its client area went."""
    left, top, width, height = geometry
    check(ok(page.call("event.listen", {"event": "tessaly://move", "handler": 8}), "event.listen") == 8,
          "event.listen for moves")
    screen.tool("xdotool", "mousemove", "400", "300")
    time.sleep(0.2)
    screen.tool("xdotool", "mousedown", "1")
    try:
        check(ok(page.call("window.start_dragging"), "window.start_dragging") is None, "start_dragging answers null")
        for step in range(1, 6):
            time.sleep(0.1)
            screen.tool("xdotool", "mousemove", str(400 + 10 * step), str(300 + 6 * step))
        time.sleep(0.2)
    finally:
        screen.tool("xdotool", "mouseup", "1")
    wait_for(lambda: screen.geometry(window) == (left + 50, top + 30, width, height), 10, "the dragged window")
    moved = wait_for(lambda: page.events("tessaly://move"), 10, "a move event to the page")[-1]
    check(moved["listeners"] == [8] and moved["payload"] == {"x": left + border + 50, "y": top + 30},
          f"the move event: {moved}")
