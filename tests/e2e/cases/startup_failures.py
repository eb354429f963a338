"""Start-up without what the app needs: a display, a context, a dev server."""

import time

from driver.checks import check, equal
from driver.registry import case


@case(with_server=False, window_manager=False)
def no_display(s):
    env = s.app_env()
    env.pop("DISPLAY")
    s.launch(env=env)
    equal(s.exit_status(20), 101, "exit status without a display")
    text = s.app_errors()
    check(text.startswith("error while running Tessaly desktop application: "),
          f"message on standard error: {text!r}")


@case(with_server=False, window_manager=False)
def builder_failure(s):
    check(s.tools.failing_app, "--failing-app is required")
    s.launch(program=s.tools.failing_app)
    equal(s.exit_status(20), 101, "exit status when the context builder fails")
    equal(s.app_errors().splitlines(),
          ["not a usable URL (port): http://localhost:99999/",
           "failed to create the application context"], "standard error")
    equal(s.windows(), [], "windows shown")


@case(with_server=False, compositor=True)
def no_dev_server(s):
    s.screen.fill_desktop("gray50")
    s.launch()
    window = s.window()
    time.sleep(2)
    g = s.screen.geometry(window)
    equal((g["width"], g["height"], g["viewable"]), (1440, 880, True), "window without content")
    check(s.app.poll() is None, "the app ended without a dev server")
    # Nothing of the web view's own error page: the host's waiting page
    # (tested in waiting.py) paints the whole window, opaque on the
    # transparent window, with its text on it.
    image = s.screenshot("no_dev_server.png")
    check(s.screen.colours(image, g) > 1, "the window shows one colour: no waiting page")
    for x, y in ((10, 10), (g["width"] - 10, g["height"] - 10)):
        equal(s.screen.pixel(image, g["x"] + x, g["y"] + y), "srgb(27,30,36)",
              f"the waiting page's background at {x},{y}, not the desktop")
