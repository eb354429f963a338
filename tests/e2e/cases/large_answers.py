"""Engine reports and errors far larger than a script message's reply likes:
they reach the page whole and exact through the app's web process extension,
and just as exact in the reply when a program has no extension beside it."""

import hashlib
import os
import shutil

from driver.checks import check, equal, wait_for
from driver.processes import stop
from driver.registry import case

EXTENSION = "libtessaly-page-extension.so"


def make_report():
    """About 3 MB: a byte order mark first (it is text, and stays), quotes,
    backslashes, controls, two- and four-byte characters, and bytes that are
    no UTF-8 (a stray 0xFF, a cut sequence)."""
    lines = ["\ufeff".encode()]
    for i in range(40000):
        lines.append(f'{{"file":"src/m\u00e9dul{i}.js","line":{i},'
                     f'"note":"quote \\" back \\\\ tab\t\u00e9 \U0001F600 \u2028"}}\n'.encode())
        if i % 5000 == 17:
            lines.append(b"broken \xff here \xe2\x82 and \x01 there\n")
    return b"".join(lines)


def facts(text):
    return {"length": len(text.encode("utf-16-le")) // 2,
            "sha256": hashlib.sha256(text.encode()).hexdigest(), "head": text[:30]}


def web_processes(pid):
    """The processes below pid (WebKit's web processes among them)."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def maps_extension(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return EXTENSION in maps.read()
    except OSError:
        return False


def expect_both(s, app, want, want_error, label, first=True):
    """The page's report of the report, then of the same text as an error."""
    index = 0 if first else 1

    def nth(kind):
        return wait_for(lambda: ([r for r in s.reports() if r.get("kind") == kind] + [None, None])[index],
                        30, f"the {kind} of {label}")

    got = nth("large answer")
    equal({key: got.get(key) for key in want}, want, f"the answer {label}")
    # The engine failed: blank standard output, the same text on standard
    # error, and the page gets it behind the prefix.
    for suffix, content in ((".stdout", b" \n"), (".stderr", s.large_error), (".exit", b"2")):
        with open(os.path.join(s.bin, "scan" + suffix), "wb") as out:
            out.write(content)
    s.step("large-error")
    error = nth("large error")
    equal({key: error.get(key) for key in want_error}, want_error, f"the error {label}")


def reset_engine(s):
    for suffix in (".stderr", ".exit"):
        path = os.path.join(s.bin, "scan" + suffix)
        if os.path.exists(path):
            os.remove(path)
    with open(os.path.join(s.bin, "scan.stdout"), "wb") as out:
        out.write(s.large_report)
    step = os.path.join(s.root, "step-large-error.json")
    if os.path.exists(step):
        os.remove(step)


@case(builds=("dev", "production"))
def large_answers(s):
    report = make_report()
    check(len(report) > 3_000_000, "the report is not large")
    s.large_report = report
    # An error far larger than the app holds in memory (it goes on into a
    # temporary file on the way).
    s.large_error = report * 7
    check(len(s.large_error) > 20_000_000, "the error is not large")
    reset_engine(s)
    decoded = report.decode("utf-8", errors="replace")
    want = facts(decoded)
    want_error = facts("Scan error: " + s.large_error.decode("utf-8", errors="replace"))

    app = s.launch()
    expect_both(s, app, want, want_error, "with the extension")
    check(any(maps_extension(pid) for pid in web_processes(app.pid)),
          "no web process of the app loaded the extension")
    stop(app)

    # The same program with no extension beside it.
    reset_engine(s)
    alone = os.path.join(s.dir, "alone")
    os.makedirs(alone)
    program = shutil.copy(s.tools.app, alone)
    app = s.launch(program)
    expect_both(s, app, want, want_error, "without the extension", first=False)
    check(not any(maps_extension(pid) for pid in web_processes(app.pid)),
          "the program without an extension beside it loaded one")
