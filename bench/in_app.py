#!/usr/bin/env python3
"""Figures of the bridge in the real app: the round trip of
get_engine_telemetry from the page's scripts (median and p99 of calls timed
in batches; with the benchmark's program, tessaly-desktop-bench, beside a
bare round trip through the same web view's native channel), the time a scan answer of a given size takes to reach the page
as a string beside a 1-byte answer and beside the page's own copy and decode
of the same bytes, and the app's peak resident memory for a large error and
a large report. Figures only; never fails on a time. Prints one JSON object
on its last line for bench/data_path.sh.

    bench/in_app.py --app PATH [--calls 2000] [--batch 100] [--reps 3] [--sizes 3,100]
                    [--peak-error MIB] [--peak-report MIB]

Runs the app under its own virtual screen with the dev server on port 1430
(run it in a network namespace of its own: `unshare -n`, loopback up), a
stand-in `node` that writes the answer with cat, and bench/pages/in_app.js
as the page's scenario. Sizes are in MB (10^6 bytes) of report text.
"""

import argparse
import json
import os
import shutil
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
        out = os.path.join(self.bin, "scan.stdout")
        err = os.path.join(self.bin, "scan.stderr")
        with open(node, "w") as script:
            script.write(f"#!/bin/sh\ncat '{out}'\n[ -f '{err}' ] && {{ cat '{err}' >&2; exit 2; }}\nexit 0\n")
        os.chmod(node, 0o755)
        open(os.path.join(self.work, "tessaly.bundle.cjs"), "w").close()

    def scenario_source(self):
        return os.path.join(HERE, "pages", "in_app.js")


def report_bytes(size):
    data = (LINE.encode() * (size // len(LINE.encode()) + 1))[:size]
    # Whole characters only: the cut may not split the é.
    return data.decode("utf-8", "ignore").encode()


def write_answer(session, data, failure=False):
    err = os.path.join(session.bin, "scan.stderr")
    with open(os.path.join(session.bin, "scan.stdout"), "wb") as out:
        out.write(b"\n" if failure else data)
    if failure:
        with open(err, "wb") as out:
            out.write(data)
    elif os.path.exists(err):
        os.remove(err)


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--batch", type=int, default=100)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--sizes", default="3,100")
    parser.add_argument("--peak-error", type=int, default=0)
    parser.add_argument("--peak-report", type=int, default=0)
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    tools = types.SimpleNamespace(
        app=os.path.abspath(options.app), fake_child=None, node=shutil.which("node"),
        dev_server=os.path.join(ROOT, "tools", "dev-server", "server.mjs"),
        virtual_display=os.path.join(ROOT, "scripts", "virtual-display.sh"),
        pages=os.path.join(ROOT, "tests", "e2e", "pages"), artifacts=None)
    session = BenchSession("bench", tools)
    figures = {}
    try:
        session.start()
        write_answer(session, b"x")
        app = session.launch()
        session.step("round-trip", {"warmup": 200, "calls": options.calls, "batch": options.batch})
        trip = session.report("round-trip", timeout=120)
        figures["round_trip"] = {"median": trip["median"], "p99": trip["p99"], "reference": trip["reference"]}
        print(f"bridge round trip, get_engine_telemetry: median {trip['median']:.3f} ms, "
              f"p99 {trip['p99']:.3f} ms ({trip['calls']} calls in batches of {trip['batch']})")
        print(f"bridge round trip, window.title (answered on the UI thread): median {trip['shell']['median']:.3f} ms, "
              f"p99 {trip['shell']['p99']:.3f} ms")
        figures["round_trip"]["shell"] = trip["shell"]
        if trip["reference"]:
            print(f"bare round trip through the native channel: median {trip['reference']['median']:.3f} ms, "
                  f"p99 {trip['reference']['p99']:.3f} ms")
        # The peaks first, while the app has held nothing large yet.
        rounds = [("answer", 0, options.reps)]
        if options.peak_error:
            rounds.append(("peak-error", options.peak_error * 1.048576, 1))
        if options.peak_report:
            rounds.append(("peak-report", options.peak_report * 1.048576, 1))
        rounds += [("answer", float(s), options.reps) for s in options.sizes.split(",") if s]
        base = None
        for number, (kind, megabytes, reps) in enumerate(rounds, start=1):
            data = b"x" if megabytes == 0 else report_bytes(int(megabytes * 1_000_000))
            failure = kind == "peak-error"
            write_answer(session, data, failure)
            session.step(f"answer-{number}", {"reps": reps, "failure": failure, "reference": kind == "answer"})
            result = session.report(f"answer-{number}", timeout=900)
            text = data.decode()
            if failure:
                text = "Scan error: " + text
            if "error" in result:
                print(f"{kind} of {megabytes:g} MB: the call failed: {result['error']}")
                continue
            want = len(text.encode("utf-16-le")) // 2
            if result["length"] != want:
                print(f"  {kind} of {megabytes:g} MB: the page got {result['length']} code units, not {want}")
            if kind.startswith("peak"):
                peak = peak_kib(app.pid) * 1024
                figures[kind] = {"bytes": len(text.encode()), "peak": peak}
                print(f"{kind} of {len(text.encode()) / 2**20:.0f} MiB: app peak RSS {peak / 2**20:.0f} MiB, "
                      f"{peak / len(text.encode()):.2f}x the text")
                continue
            if megabytes == 0:
                base = result["median"]
                figures["peak-before"] = peak_kib(app.pid) * 1024
                print(f"1-byte answer: median {base:.1f} ms")
                continue
            extra = result["median"] - base
            figures[f"answer_{megabytes:g}"] = {"extra_ms": extra, "page_steps_ms": result["steps"],
                                                 "bytes": len(data)}
            times = ", ".join(f"{t:.1f}" for t in result["times"])
            print(f"{megabytes:g} MB answer: median {result['median']:.1f} ms, {extra:.1f} ms over the 1-byte one "
                  f"(runs: {times}); the page's copy + decode of it {result['steps']:.1f} ms")
        session.step(f"answer-{len(rounds) + 1}", {"done": True})
        session.report("done")
    finally:
        session.stop(keep=options.keep)
    print(json.dumps(figures))


if __name__ == "__main__":
    main()
