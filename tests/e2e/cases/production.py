"""A production build: the UI carried inside the app and served from its own
origin, with no dev server; the dev server's origin is trusted with nothing."""

from driver.checks import check, equal, wait_for
from driver.registry import case

CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: blob:; connect-src 'self'")


@case(builds=("production",))
def carried_ui(s):
    # A dev server on 1430 with the same pages: its origin must not be the UI.
    s.serve_pages()
    s.start_server(1430)
    s.launch()
    carried = s.report("carried")
    equal(carried["origin"], "tessaly://localhost", "origin of the carried page")
    for path, status in carried["statuses"].items():
        want = 200 if path in ("/index.html", "/", "/harness.js", "/style.css") else 404
        equal(status, want, f"status of {path}")
    check(len(carried["statuses"]) == 12, f"paths tried: {sorted(carried['statuses'])}")
    for path, headers in carried["headers"].items():
        equal(headers["csp"], CSP, f"policy header of {path}")
    equal(carried["headers"]["/harness.js"]["type"], "text/javascript; charset=utf-8", "script type")
    equal(carried["headers"]["/style.css"]["type"], "text/css; charset=utf-8", "style type")
    equal(carried["headers"]["/index.html"]["type"], "text/html; charset=utf-8", "page type")

    # The page's navigation to the dev server's page (the same scenario) is
    # refused: the window keeps the carried UI.
    s.step("go")
    equal(s.report("stayed", timeout=30)["href"], "tessaly://localhost/index.html", "the page after leaving")
    equal([r for r in s.reports() if r.get("kind") == "dev-server"], [], "the dev server's page shown")
    equal(s.fake_log("node"), [], "engine runs")


@case(with_server=False, builds=("production",))
def carried_sample_ui(s):
    """The production app that carries the sample UI shows it with no server at all."""
    s.screen.fill_desktop("#ff00ff")
    s.launch(program=s.tools.sample_app)
    window = s.window()
    geometry = s.screen.geometry(window)
    equal((geometry["width"], geometry["height"]), (1440, 880), "size")

    def painted():
        shot = s.screenshot("sample-ui.png")
        # The sample UI's card and text: many colours where an empty window
        # would show only the magenta desktop.
        return s.screen.colours(shot, geometry) > 50 and shot
    shot = wait_for(painted, 20, "the sample UI painted")
    inside = s.screen.pixel(shot, geometry["x"] + 300, geometry["y"] + 300)
    check(inside != "srgb(255,0,255)", f"the desktop shows through the window: {inside}")
    check(s.app.poll() is None, "the app ended")
