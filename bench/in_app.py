#!/usr/bin/env python3
"""Figures of the bridge in the real app: the round trip of
get_engine_telemetry from the page's scripts (median and p99 of calls timed
in batches) and the time a scan answer of a given size takes to reach the
page as a string, beside a 1-byte answer. Figures only; never fails on a time.

    bench/in_app.py --app PATH [--calls 1000] [--batch 20] [--reps 3] [--sizes 3,100]

Runs the app under its own virtual screen with the dev server on port 1430
(run it in a network namespace of its own: `unshare -n`, loopback up), a
stand-in `node` that writes the answer with cat, and bench/pages/in_app.js
as the page's scenario. Sizes are in MB (10^6 bytes) of report text.
"""

import argparse
import os
import shutil
import statistics
import sys
import types

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from driver.session import Session  # noqa: E402

LINE = '{"file":"src/caf\u00e9.js","line":42,"rule":"no-eval","text":"eval(x)"},\n'


class BenchSession(Session):
    def _fake_programs(self):
        node = os.path.join(self.bin, "node")
        with open(node, "w") as script:
            script.write(f"#!/bin/sh\nexec cat '{os.path.join(self.bin, 'scan.stdout')}'\n")
        os.chmod(node, 0o755)
        open(os.path.join(self.work, "tessaly.bundle.cjs"), "w").close()

    def scenario_source(self):
        return os.path.join(HERE, "pages", "in_app.js")


def report_text(size):
    data = (LINE.encode() * (size // len(LINE.encode()) + 1))[:size]
    # Whole characters only: the cut may not split the é.
    return data.decode("utf-8", "ignore")


def write_answer(session, text):
    with open(os.path.join(session.bin, "scan.stdout"), "wb") as out:
        out.write(text.encode())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--calls", type=int, default=1000)
    parser.add_argument("--batch", type=int, default=20)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--sizes", default="3,100")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    tools = types.SimpleNamespace(
        app=os.path.abspath(options.app), fake_child=None, node=shutil.which("node"),
        dev_server=os.path.join(ROOT, "tools", "dev-server", "server.mjs"),
        virtual_display=os.path.join(ROOT, "scripts", "virtual-display.sh"),
        pages=os.path.join(ROOT, "tests", "e2e", "pages"), artifacts=None)
    session = BenchSession("bench", tools)
    try:
        session.start()
        write_answer(session, "x")
        session.launch()
        session.step("round-trip", {"warmup": 200, "calls": options.calls, "batch": options.batch})
        trip = session.report("round-trip", timeout=120)
        print(f"bridge round trip, get_engine_telemetry: median {trip['median']:.3f} ms, "
              f"p99 {trip['p99']:.3f} ms ({trip['calls']} calls in batches of {trip['batch']})")
        sizes = [0] + [float(s) for s in options.sizes.split(",")]
        medians = {}
        for round_number, megabytes in enumerate(sizes, start=1):
            text = "x" if megabytes == 0 else report_text(int(megabytes * 1_000_000))
            write_answer(session, text)
            session.step(f"answer-{round_number}", {"reps": options.reps})
            result = session.report(f"answer-{round_number}", timeout=600)
            if "error" in result:
                print(f"answer of {megabytes:g} MB: the call failed: {result['error']}")
                continue
            want = len(text.encode("utf-16-le")) // 2
            if result["length"] != want:
                print(f"  answer of {megabytes} MB: the page got {result['length']} code units, not {want}")
            medians[megabytes] = result["median"]
            label = "1-byte answer" if megabytes == 0 else f"{megabytes:g} MB answer"
            extra = "" if megabytes == 0 else f", {result['median'] - medians[0]:.1f} ms over the 1-byte one"
            times = ", ".join(f"{t:.1f}" for t in result["times"])
            print(f"{label}: median {result['median']:.1f} ms{extra} (runs: {times})")
        session.step(f"answer-{len(sizes) + 1}", {"done": True})
        session.report("done")
    finally:
        session.stop(keep=options.keep)


if __name__ == "__main__":
    main()
