#!/usr/bin/env python3
"""Start-up of the app beside a plain WebKitGTK browser (Debian's surf) on
the same page, the same virtual screen and window manager: the time from
exec to the page's DOMContentLoaded and to its first paint, and the total
proportional set size (PSS) of the processes each program runs, from
interleaved runs after a warm-up. Figures only; never fails on a time.

    bench/startup.py [--app PATH] [--runs 20] [--warmup 1] [--no-surf] [--json FILE]
                     [--also NAME=PATH] [--trace [LIBRARY]]

The app is the release build's by default (cmake --preset release). It
runs three ways, in a shuffled order in every round: the app, the same
program with no web process extension beside it, and surf when it is
installed (as root the script installs it when it is missing, unless
--no-install is given). The page (bench/pages/startup/) is served on
localhost:1430 by the dev server; the script runs itself in a network
namespace of its own (unshare -n), so that the port is its own.

Each run: the wall clock is read just before the program is started; the
page reports its navigation's start (performance.timeOrigin),
DOMContentLoaded, its first paint (paint timing, else the second animation
frame) and its resource timings on the wall clock; a second after its report
the PSS of the program and of every process under it is summed. Ratios are
per round (the app's run over surf's in the same round), so that a load that
comes and goes hits both sides alike; the load average is printed with the
figures. --also adds another build of the app (an earlier one) to every
round; --trace runs every program with bench/startup_trace.c in front of it
and prints when each traced call began and ended, from exec.
"""

import argparse
import json
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PORT = 1430
PAGE = f"http://localhost:{PORT}/index.html"


def load_average():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def in_own_namespace(argv):
    """Runs this script again in a network namespace of its own with the
    loopback interface up; returns its exit status."""
    if shutil.which("unshare") is None:
        sys.exit("startup: needs unshare (util-linux) for a network namespace of its own")
    command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
               sys.executable, os.path.abspath(__file__), "--in-namespace", *argv]
    return subprocess.call(command)


def children_of():
    """Each process's children, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    return children


def tree(pid):
    """pid and every process under it."""
    children = children_of()
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


class Bench:
    def __init__(self, options):
        self.options = options
        self.dir = tempfile.mkdtemp(prefix="tessaly-startup-")
        self.root = os.path.join(self.dir, "root")
        shutil.copytree(os.path.join(HERE, "pages", "startup"), self.root)
        self.reports = os.path.join(self.dir, "reports.jsonl")
        open(self.reports, "w").close()
        self.background = []

    def start(self):
        screen_log = open(os.path.join(self.dir, "screen.log"), "w")
        screen = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "virtual-display.sh"),
                                   "--size", "1920x1080", "--window-manager"],
                                  stdout=subprocess.PIPE, stderr=screen_log, text=True)
        self.background.append(screen)
        self.display = screen.stdout.readline().strip()
        if not self.display.startswith(":"):
            sys.exit(f"startup: no virtual display ({self.display!r})")
        server = subprocess.Popen(
            [shutil.which("node") or "node", os.path.join(ROOT, "tools", "dev-server", "server.mjs"),
             "--root", self.root, "--port", str(PORT), "--report", self.reports, "--wait-port", "10"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.background.append(server)
        if server.stdout.readline().strip() != f"listening on {PORT}":
            sys.exit("startup: the dev server did not start")

    def stop(self):
        for process in reversed(self.background):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self.options.keep:
            print(f"kept: {self.dir}")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def environment(self, name):
        # Every program its own home (kept across its runs, as a user's is)
        # and the same switches for painting on a screen without a GPU.
        home = os.path.join(self.dir, "home-" + name.replace(" ", "-"))
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env.update({
            "DISPLAY": self.display, "HOME": home, "GDK_BACKEND": "x11",
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self.dir, "no-bus"),
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })
        for setting in self.options.env:
            key, _, value = setting.partition("=")
            env[key] = value
        return env

    def report_count(self):
        with open(self.reports) as lines:
            return sum(1 for line in lines if line.endswith("\n"))

    def new_report(self, count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.reports) as lines:
                complete = [line for line in lines if line.endswith("\n")]
            if len(complete) > count:
                return json.loads(complete[count])
            time.sleep(0.01)
        return None

    def run(self, name, command):
        count = self.report_count()
        stderr_path = os.path.join(self.dir, f"{name.replace(' ', '-')}.stderr")
        trace_path = os.path.join(self.dir, "trace")
        if os.path.exists(trace_path):
            os.remove(trace_path)
        with open(stderr_path, "a") as errors:
            cwd = os.path.join(self.dir, "home-" + name.replace(" ", "-"))
            env = self.environment(name)
            if self.options.trace:
                env["LD_PRELOAD"] = os.path.abspath(self.options.trace)
                env["TESSALY_STARTUP_TRACE"] = trace_path
            started = time.time()
            program = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                       stderr=errors)
        report = self.new_report(count, 30)
        result = {"name": name}
        if report is None:
            result["error"] = "no report within 30 s"
        else:
            time.sleep(self.options.settle)
            pids = tree(program.pid)
            result.update({
                "navigation": report["origin"] - started * 1000,
                "domContentLoaded": report["domContentLoaded"] - started * 1000,
                "paint": report["paint"]["at"] - started * 1000 if report["paint"] else None,
                "paintSource": report["paint"]["source"] if report["paint"] else None,
                "documentFetch": (report["navigation"]["responseEnd"] - report["navigation"]["fetchStart"])
                if report["navigation"] else None,
                "pss": sum(pss_kib(pid) for pid in pids),
                "processes": sorted(process_name(pid) for pid in pids),
                "resources": report["resources"],
            })
            if self.options.trace:
                result["trace"] = read_trace(trace_path, program.pid, started * 1000)
        self.end(program)
        return result

    @staticmethod
    def end(program):
        pids = tree(program.pid)
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        # Its web and network processes end once it has gone; the next run
        # starts when they have.
        deadline = time.monotonic() + 10
        while any(alive(pid) for pid in pids[1:]) and time.monotonic() < deadline:
            time.sleep(0.02)
        for pid in pids[1:]:
            if alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def read_trace(path, ui_pid, started_ms):
    """The trace's events (bench/startup_trace.c), each the first of its
    kind in its process, in ms from exec: "ui: begin gtk_init_check",
    "WebKitWebProces: libraries-loaded", ..."""
    events = {}
    names = {}
    if not os.path.exists(path):
        return events
    with open(path) as lines:
        rows = [line.split(maxsplit=3) for line in lines]
    for at, pid, event, detail in rows:
        if event == "libraries-loaded":
            names[pid] = "ui" if int(pid) == ui_pid else detail.strip()
    for at, pid, event, detail in rows:
        key = f"{names.get(pid, pid)}: {event} {detail.strip()}"
        events.setdefault(key, float(at) - started_ms)
    return events


def median(values):
    return statistics.median(values) if values else float("nan")


def quartiles(values):
    if len(values) < 2:
        return (float("nan"), float("nan"))
    q = statistics.quantiles(values, n=4, method="inclusive")
    return (q[0], q[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "release", "src", "app", "tessaly-desktop"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--settle", type=float, default=1.0, help="seconds from the report to the PSS reading")
    parser.add_argument("--no-surf", action="store_true")
    parser.add_argument("--no-install", action="store_true")
    parser.add_argument("--no-extensionless", action="store_true", help="leave out the app without its extension")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="another build of the app to run in every round (an earlier one, say)")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for every program run")
    parser.add_argument("--json", help="write every run's figures to this file")
    parser.add_argument("--trace", metavar="LIBRARY", nargs="?",
                        const=os.path.join(ROOT, "build", "release", "bench", "libstartup_trace.so"),
                        help="run the programs with the start-up tracer (bench/startup_trace.c; by default "
                             "the release build's libstartup_trace.so) and print its timeline")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if not options.in_namespace:
        return in_own_namespace(sys.argv[1:])

    app = os.path.abspath(options.app)
    if not os.access(app, os.X_OK):
        sys.exit(f"startup: no app at {app} (cmake --preset release && cmake --build --preset release)")
    surf = None if options.no_surf else shutil.which("surf")
    if not options.no_surf and surf is None and not options.no_install and os.geteuid() == 0:
        print("startup: installing surf, the reference (apt-get install -y --no-install-recommends surf)")
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "surf"],
                       stdout=subprocess.DEVNULL, check=False)
        surf = shutil.which("surf")

    bench = Bench(options)
    try:
        variants = {"app": [app]}
        if not options.no_extensionless:
            alone = os.path.join(bench.dir, "alone")
            os.makedirs(alone)
            shutil.copy(app, alone)
            variants["app without extension"] = [os.path.join(alone, os.path.basename(app))]
        for extra in options.also:
            label, _, path = extra.partition("=")
            variants[label] = [os.path.abspath(path)]
        if surf:
            variants["surf"] = [surf, PAGE]
        bench.start()
        load_before = load_average()
        for _ in range(options.warmup):
            for name, command in variants.items():
                bench.run(name, command)
        rounds = []
        for _ in range(options.runs):
            order = list(variants)
            random.shuffle(order)
            rounds.append({name: bench.run(name, variants[name]) for name in order})
        load_after = load_average()
    finally:
        bench.stop()

    if options.json:
        with open(options.json, "w") as out:
            json.dump({"load": [load_before, load_after], "rounds": rounds}, out, indent=1)
    print_table(rounds, list(variants), options.runs, load_before, load_after)
    return 0


def print_table(rounds, names, runs, load_before, load_after):
    failures = [(name, r[name]["error"]) for r in rounds for name in names if "error" in r[name]]
    good = [r for r in rounds if all("error" not in r[name] for name in names)]
    print(f"start-up, {runs} interleaved rounds ({len(good)} complete), medians; "
          f"load average {load_before} before, {load_after} after")
    for name, error in failures:
        print(f"  a run of {name}: {error}")
    if not good:
        return
    figures = [("exec to navigation start, ms", "navigation"), ("exec to DOMContentLoaded, ms", "domContentLoaded"),
               ("exec to first paint, ms", "paint"), ("document fetch, ms", "documentFetch"),
               ("total PSS, MiB", "pss")]
    print(f"{'':34}" + "".join(f"{name:>24}" for name in names))
    for label, key in figures:
        cells = []
        for name in names:
            values = [r[name][key] for r in good if r[name][key] is not None]
            if key == "pss":
                values = [v / 1024 for v in values]
            low, high = quartiles(values)
            cells.append(f"{median(values):.1f} ({low:.0f}-{high:.0f})" if key != "pss"
                         else f"{median(values):.1f} ({low:.1f}-{high:.1f})")
        print(f"{label:34}" + "".join(f"{cell:>24}" for cell in cells))
    fetches = {name: [r[name]["documentFetch"] for r in good] for name in names}
    print("document fetches over 25 ms: " +
          ", ".join(f"{name} {sum(1 for f in values if f > 25)}/{len(values)}" for name, values in fetches.items()))
    processes = {name: len(good[-1][name]["processes"]) for name in names}
    print("processes counted: " + ", ".join(f"{name} {count}" for name, count in processes.items()))
    paint_sources = {name: good[-1][name]["paintSource"] for name in names}
    print("first paint from: " + ", ".join(f"{name} {source}" for name, source in paint_sources.items()))
    if any("trace" in good[0][name] for name in names):
        print_trace(good, names)
    if "surf" not in names:
        return
    print("paired per-round ratios to surf: median (interquartile range)")
    for name in names:
        if name == "surf":
            continue
        for label, key in (("DOMContentLoaded", "domContentLoaded"), ("first paint", "paint"), ("PSS", "pss")):
            ratios = [r[name][key] / r["surf"][key] for r in good
                      if r[name][key] is not None and r["surf"][key]]
            low, high = quartiles(ratios)
            print(f"  {name}, {label}: {median(ratios):.2f} ({low:.2f}-{high:.2f})")


def print_trace(good, names):
    """Each traced event's median time from exec, by program, in the order
    of the first program's timeline."""
    print("trace, ms from exec (medians; the page's own marks as reported)")
    keys = {}
    for name in names:
        for r in good:
            for key, at in r[name].get("trace", {}).items():
                keys.setdefault(key, []).append(at)
    order = sorted(keys, key=lambda key: median(keys[key]))
    for key in order:
        cells = []
        for name in names:
            values = [r[name]["trace"][key] for r in good if key in r[name].get("trace", {})]
            cells.append(f"{median(values):.1f}" if values else "")
        print(f"  {key[:70]:70}" + "".join(f"{cell:>12}" for cell in cells))


if __name__ == "__main__":
    sys.exit(main())
