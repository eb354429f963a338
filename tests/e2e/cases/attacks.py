"""What a hostile page may try against the host: arguments that would reach
the desktop cut short or not at all as text, a window kept open by a page
that keeps calling after its close, and a page that asks the host to hold
more than it may."""

import os
import struct
import time
import zlib

from driver.checks import check, equal, outcome, wait_for
from driver.registry import case


@case()
def hostile_arguments(s):
    s.launch()
    page = s.report("results")
    results = page["results"]
    expected = {
        # The access check refuses it first; the opener would refuse it too.
        "nul in url": ("err", "Command opener.open_url refused: the URL contains a NUL character"),
        "nul in path": ("err", "invalid args `path` for command `opener.reveal_item_in_dir`: "
                               "a NUL character cannot be passed on"),
        "upper-case scheme": ("ok", None),
        "mixed-case scheme": ("ok", None),
        "upper-case file scheme": ("err", "Command opener.open_url not allowed by ACL"),
        "new line in url": ("err", "invalid args `url` for command `opener.open_url`: the URL holds "
                                   "the control character U+000A, which cannot be passed on"),
        "line separator in url": ("err", "invalid args `url` for command `opener.open_url`: the URL "
                                         "holds the space character U+2028, which cannot be passed on; "
                                         "percent-encode it"),
        "mail attachment": ("err", "invalid args `url` for command `opener.open_url`: a mailto: URL "
                                   "cannot ask for a file to be attached (parameter `%41ttach`)"),
        "throwing name": ("err", "Error: no name"),
        "doubly throwing name": ("err", "the value cannot be turned into text"),
        "lone surrogate in arguments": (
            "err", "invalid args `workspacePath` for command `execute_scan`: the text holds a "
                   "lone UTF-16 surrogate, which is not Unicode"),
        "lone surrogate in name": ("err", "Command execute_scan\udc00 not found"),
    }
    for label, want in expected.items():
        equal(outcome(results[label]), want, label)
    equal(outcome(results["nul in scan path"])[0], "err", "a scan of a path with a NUL")
    environ = outcome(results["reveal of the environment"])
    equal(environ[0], "err", "reveal of the environment")
    check(environ[1].startswith("an item under /proc cannot be shown: /tmp/../proc/self/environ"),
          "reveal of the environment: " + environ[1])
    # Every refusal reaches the page as a plain string.
    equal({label for label, kind in page["types"].items() if kind != "string"},
          {"upper-case scheme", "mixed-case scheme"}, "answers that are not error strings")

    opened = ["HTTPS://example.com/Upper", "MailTo:mixed@example.com"]
    wait_for(lambda: len(s.opened()) >= len(opened), 10, "the default handler's runs")
    time.sleep(0.5)
    equal(sorted(s.opened()), sorted(opened), "what the handler opened")
    equal(s.fake_log("node"), [], "engine runs")


@case()
def close_under_load(s):
    s.fake("scan.stdout", "{}")
    s.launch()
    s.window()
    s.report("loop-started")
    time.sleep(1)
    s.step("close")
    closing = time.monotonic()
    equal(s.exit_status(10), 0, "exit status after the close")
    took = time.monotonic() - closing
    # The page polls for the step every 100 ms; the rest is the close itself
    # (about 0.1 s here, over 3 s while the page's calls held it open).
    check(took < 1.5, f"the window took {took:.1f} s to close")
    scans = [args[2] for args in s.fake_log("node") if args[1] == "scan"]
    check("/w/before" in scans, f"the scans before the close: {scans[:5]}")
    equal([path for path in scans if path not in ("/w/first", "/w/before")], [],
          "scans run after the close was answered")


MIB = 1024 * 1024
IMAGE_LIMIT = 256 * MIB
# The largest image the decoders take: 64 MiB decoded, from a PNG of 64 KB.
BIG_IMAGE = (8192, 2048)


def blank_png(path, width, height):
    """A transparent PNG (8-bit RGBA), written without holding its pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    packer = zlib.compressobj(9)
    row = bytes(1 + 4 * width)  # filter byte 0, then the row's pixels
    pixels = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                  + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def memory(pid):
    """The process's resident set now and at its peak, in bytes."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["VmRSS"].split()[0]) * 1024, int(fields["VmHWM"].split()[0]) * 1024


def image_refusal(held):
    width, height = BIG_IMAGE
    return (f"an image of {width} × {height} pixels needs {4 * width * height} bytes; the page holds "
            f"{held} bytes of images of the {IMAGE_LIMIT} it may hold: close the images it no longer uses")


LIMIT_ANSWERS = {
    "images": {"ok": 4, "errors": [image_refusal(IMAGE_LIMIT)]},
    "a 1 × 1 image": ("err", f"an image of 1 × 1 pixels needs 4 bytes; the page holds {IMAGE_LIMIT} "
                             f"bytes of images of the {IMAGE_LIMIT} it may hold: close the images it no "
                             "longer uses"),
    "default menus": {"ok": 714, "errors": []},
    "one default menu more": ("err", "a page may hold at most 10000 menus and menu items, and this "
                                     "page holds 9996: close those it no longer uses"),
    "items up to the bound": {"ok": 4, "errors": []},
    "one item more": ("err", "a page may hold at most 10000 menus and menu items, and this page holds "
                             "10000: close those it no longer uses"),
    "listeners": {"ok": 10000, "errors": []},
    "one listener more": ("err", "the event `flood` has 10000 listeners in this page, as many as one "
                                 "event may have"),
    "name at the bound": ("ok", None),
    "name past the bound": ("err", "invalid args `event` for command `event.emit`: the event name is "
                                   "257 bytes long, longer than the 256 bytes an event name may be"),
    "listen past the bound": ("err", "invalid args `event` for command `event.listen`: the event name "
                                     "is 257 bytes long, longer than the 256 bytes an event name may be"),
    "payload at the bound": ("ok", None),
    "payload past the bound": ("err", "invalid args `payload` for command `event.emit`: the payload is "
                                      "1048577 bytes of JSON, more than the 1048576 bytes an event may "
                                      "carry"),
}
TRAY_REFUSAL = ("err", "a window may show at most 32 tray icons: remove one before adding another")


@case(session_bus=True)
def page_limits(s):
    """Past each bound the page gets its refusal and the host goes on
    answering; a reload gives the next page the whole of each bound again,
    but for the tray icons, which are the window's. The images take the
    host's memory up to the bound and no further: twelve 64 MiB images are
    asked for, where four fit."""
    png = os.path.join(s.dir, "big.png")
    blank_png(png, *BIG_IMAGE)
    app = s.launch()
    s.window()
    rss = {}

    def check_answers(answers, what):
        for label, want in LIMIT_ANSWERS.items():
            got = answers[label] if isinstance(want, dict) else outcome(answers[label])
            equal(got, want, f"{what}: {label}")
        for label in [label for label in answers if label.startswith("answering after")]:
            equal(outcome(answers[label]), ("ok", "Tessaly"), f"{what}: {label}")
        check(app.poll() is None, f"{what}: the app has ended")

    for phase, suffix in (("first page", ""), ("after the reload", "-again")):
        before = memory(app.pid)
        s.step("images" + suffix, {"pngPath": png, "attempts": 12})
        s.report("images" + suffix, timeout=90)
        rss[phase] = (before, memory(app.pid))
        s.step("rest" + suffix)
        answers = s.report("filled" + suffix, timeout=90)["answers"]
        check_answers(answers, phase)
        if not suffix:
            equal(outcome(answers["flood listeners called"]), ("ok", 10000), "the listeners called")
            equal(answers["trays"], {"ok": 32, "errors": []}, "32 tray icons")
            equal(outcome(answers["one tray more"]), TRAY_REFUSAL, "a 33rd tray icon")
            s.step("reload")
        else:
            equal(outcome(answers["a tray after the reload"]), TRAY_REFUSAL, "a tray icon after the reload")
            equal(outcome(answers["a tray of the first page"])[1]["id"], "tray-0",
                  "a tray icon of the first page, after the reload")

    (base, _), (filled, peak) = rss["first page"]
    (_, (refilled, peak_again)) = rss["after the reload"]
    with open("/proc/loadavg") as load:
        load_average = load.read().split()[0]
    print(f"app RSS before the images {base / MIB:.0f} MiB; with the first page's 256 MiB of images "
          f"{filled / MIB:.0f} MiB, peak {peak / MIB:.0f} MiB (+{(peak - base) / IMAGE_LIMIT:.2f} x the "
          f"bound); after the reload and as many again {refilled / MIB:.0f} MiB, peak "
          f"{peak_again / MIB:.0f} MiB; load average {load_average}")
    # Without the bound the twelve images alone would be 768 MiB.
    check(peak - base < 2 * IMAGE_LIMIT,
          f"the peak grew by {(peak - base) / MIB:.0f} MiB for images bounded at 256 MiB")
    # Had the reload kept the first page's images, the second page's would
    # come on top of them.
    check(refilled < filled + IMAGE_LIMIT / 2,
          f"{refilled / MIB:.0f} MiB after the reload's images, {filled / MIB:.0f} MiB before it")

    s.step("close")
    equal(s.exit_status(20), 0, "exit status after the close")


@case()
def builtin_hooks(s):
    """A page whose first script hooks every built-in the page API could use
    (pages/builtin-hooks.js), pollutes Object.prototype.bytes and gives
    arrays an old library's toJSON, and forges an answer and a drop with
    whatever its hooks learn."""
    s.fake("scan.stdout", "marker-answer report\n")
    s.launch()
    page = s.report("results", timeout=30)
    outcomes = page["outcomes"]
    equal(outcome(outcomes["scan"]), ("ok", "marker-answer report\n"), "the scan's answer")
    equal(outcome(outcomes["bytes"]), (
        "err", "invalid args `workspacePath` for command `execute_scan`: command execute_scan expected "
               "a value for key workspacePath but the IPC call used a bytes payload"), "a bytes call")
    equal(page["types"]["array answer"], "array", "an array answer")
    equal(len(outcomes["array answer"]["value"]), 1, "the monitors of the virtual screen")
    equal(outcome(outcomes["refused"]), ("err", "Command window.set_title not allowed by ACL"), "a refused call")
    equal(outcome(outcomes["unknown"]), ("err", "Command no_such_command not found"), "an unknown command")
    for label in ("drop listener", "ping listener"):
        equal(outcome(outcomes[label]), ("ok", "a function"), label)
    equal(outcome(outcomes["emit"]), ("ok", None), "the emit")
    equal([(ping["event"], ping["payload"], ping["fromHost"]) for ping in page["pings"]],
          [("e2e/ping", {"list": [1, 2, 3], "text": "marker-call"}, False)], "the page's own event")
    equal(page["drops"], [], "drops the page saw")
    # Each call went out as made: the scan ran on the path the page gave,
    # once, and the bytes call did not turn into a scan.
    equal([args[1:] for args in s.fake_log("node")], [["scan", "/w/marker-call", "--json"]], "engine runs")

    log = page["log"]
    check(any("hooks in place" in entry for entry in log), "the hooks were not in place")
    leaks = [entry for entry in log if any(mark in entry for mark in (
        "marker-call", "marker-answer", "tessaly-call-", "tessaly-answer-", "tessaly-value-",
        "tessaly-event-", '"call":', '"secret"'))]
    equal(leaks, [], "what the hooks saw of calls and answers")
