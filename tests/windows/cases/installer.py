"""The per-user installers of the production app: silent installs and
removals, and installs on the screen with their notices; the SHA256SUMS
beside each."""

import hashlib
import json
import os

from driver.checks import check, ok, wait_for
from driver.registry import case
from driver.session import install_fakes, windows_path, write_text
from driver.standin import CARRIED_ORIGIN, CARRIED_PAGE

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tessaly-desktop"
CAPTION = "Tessaly 0.2.0 Setup"


@case()
def installer(s):
    """The installers (--installer, and --installer-with-node, which carries
    the fake child as node.exe) each run silently in a throwaway prefix: the
    executable, the engine bundle (--engine) beside it, node.exe when
    carried, the uninstaller and the Start-menu shortcut in place and
    registered; the installed app, started from another working folder,
    scans with the node.exe and the bundle beside it; the uninstaller, run
    silently, removes them all again, and the web view's data the app made
    in the user's local application data."""
    for program, carried_node in ((s.tools.installer, False), (s.tools.installer_with_node, True)):
        check_sums(program)
        folder = os.path.join(s.dir, "with-node" if carried_node else "without-node")
        os.makedirs(folder)
        with s.prefix(folder) as prefix:
            install_and_remove(s, prefix, program, carried_node)


def check_sums(program):
    """SHA256SUMS beside the installer names it alone, with its SHA-256, as
    `sha256sum -c` reads it."""
    with open(program, "rb") as data:
        digest = hashlib.sha256(data.read()).hexdigest()
    with open(os.path.join(os.path.dirname(program), "SHA256SUMS")) as sums:
        text = sums.read()
    check(text == f"{digest}  {os.path.basename(program)}\n", f"SHA256SUMS beside {program}: {text!r}")


def install_and_remove(s, prefix, program, carried_node):
    """Installs silently, checks what is in place (the engine beside the
    executable, node.exe when the installer carries one), and with node.exe
    starts the installed app from another working folder and scans through
    it; then uninstalls silently."""
    users = os.path.join(prefix.path, "drive_c", "users")
    user = next(name for name in os.listdir(users) if name not in ("Public", "public"))
    home = os.path.join(users, user)
    folder = os.path.join(home, "AppData", "Local", "Programs", "Tessaly")
    windows_folder = f"C:\\users\\{user}\\AppData\\Local\\Programs\\Tessaly"
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Tessaly.lnk")
    what = "with node.exe" if carried_node else "without node.exe"
    result = prefix.run(program, "/S", timeout=300)
    check(result.returncode == 0, f"the installer {what} ended with {result.returncode}: {result.stderr[-2000:]}")
    prefix.idle()
    exe = os.path.join(folder, "tessaly-desktop.exe")
    check(os.path.isfile(exe), f"no {exe}")
    for installed, built in ((exe, s.tools.app), (os.path.join(folder, "tessaly.bundle.cjs"), s.tools.engine)) + \
            ((os.path.join(folder, "node.exe"), s.tools.fake_child),) * carried_node:
        with open(installed, "rb") as one, open(built, "rb") as other:
            check(one.read() == other.read(), f"the installed {installed} is not {built}")
    check(os.path.isfile(os.path.join(folder, "uninstall.exe")), "no uninstaller")
    check(os.path.isfile(shortcut), f"no Start-menu shortcut {shortcut}")
    expected = ["tessaly-desktop.exe", "tessaly.bundle.cjs", "uninstall.exe"] + ["node.exe"] * carried_node
    check(sorted(os.listdir(folder)) == sorted(expected), f"installed files {what}: {os.listdir(folder)}")
    query = prefix.run("reg", "query", UNINSTALL_KEY, "/v", "UninstallString")
    check(query.returncode == 0 and "uninstall.exe" in query.stdout, f"uninstall entry: {query.stdout!r}")
    # The web view's data folder, which the app makes in the user's local
    # application data when it runs.
    data = os.path.join(home, "AppData", "Local", "com.brenvik.tessaly")
    if carried_node:
        scan_with_installed_app(prefix, folder, windows_folder)
        check(os.path.isdir(os.path.join(data, "EBWebView")), f"no web view data folder in {data}")

    # The uninstaller copies itself away and runs from there: wait for it.
    result = prefix.run(f"{windows_folder}\\uninstall.exe", "/S")
    check(result.returncode == 0, f"the uninstaller ended with {result.returncode}")
    prefix.idle()
    wait_for(lambda: not os.path.exists(folder), 60, "the uninstaller to finish")
    check(not os.path.exists(shortcut), "the shortcut is still there")
    check(not os.path.exists(data), f"the web view's data is still there: {data}")
    query = prefix.run("reg", "query", UNINSTALL_KEY)
    check(query.returncode != 0, f"the uninstall entry is still there: {query.stdout!r}")


def scan_with_installed_app(prefix, folder, windows_folder):
    """The installed app, started from a working folder of its own with no
    node.exe on PATH, scans with the node.exe and the bundle beside it."""
    runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
    # What the carried node.exe (the fake child) answers; it reads this
    # beside itself, and records its runs there.
    write_text(os.path.join(folder, "scan.stdout"), '{"findings":[]}')
    prefix.idle()
    workdir = os.path.join(prefix.folder, "elsewhere")
    os.makedirs(workdir)
    with prefix.start_app(runtime=runtime, program=f"{windows_folder}\\tessaly-desktop.exe",
                          workdir=workdir) as app:
        app.navigated(CARRIED_PAGE, "the installed app's navigation to its carried page")
        page = app.page(source=CARRIED_PAGE, origin=CARRIED_ORIGIN)
        answer = page.call("execute_scan", {"workspacePath": "C:\\work"})
        check(ok(answer, "execute_scan") == '{"findings":[]}', f"execute_scan from the installed app: {answer}")
        with open(os.path.join(folder, "node.log"), encoding="utf-8") as log:
            runs = [json.loads(line) for line in log if line.strip()]
        bundle = f"{windows_folder}\\tessaly.bundle.cjs"
        check([[run[0].lower()] + run[1:] for run in runs] == [[bundle.lower(), "scan", "C:\\work", "--json"]],
              f"the carried node.exe's runs: {runs}, expected the bundle {bundle}")
        ok(page.call("window.close"), "window.close")
        status = app.finish(60)
        check(status == 0, f"exit status {status} after the window closed, expected 0")
    prefix.idle()
    # Only what the installer put there is left for the uninstaller: the
    # fake's answers and what it wrote of its runs go.
    installed = {"tessaly-desktop.exe", "tessaly.bundle.cjs", "node.exe", "uninstall.exe"}
    for name in set(os.listdir(folder)) - installed:
        os.remove(os.path.join(folder, name))


@case()
def installer_notices(s):
    """The installers run as a user runs them, on the screen, with the
    stand-in registered as the web view runtime so that only node.exe can be
    missing: a notice box that node.exe is missing when none is beside the
    app, in the system folders or on PATH; none with node.exe on PATH
    (WINEPATH) or carried."""
    with s.prefix() as prefix:
        prefix.install_standin(os.path.join(prefix.folder, "runtime"))
        fakes = os.path.join(prefix.folder, "fakes")
        install_fakes(fakes, s.tools.fake_child)
        prefix.idle()
        for program, extra, notice, what in (
                (s.tools.installer, {}, True, "no node.exe anywhere"),
                (s.tools.installer, {"WINEPATH": windows_path(fakes)}, False, "node.exe on PATH"),
                (s.tools.installer_with_node, {}, False, "node.exe carried")):
            install_on_screen(s.screen, prefix, program, extra, notice, what)


def install_on_screen(screen, prefix, program, extra, notice, what):
    with prefix.start(program, **extra) as process:
        screen.press_return(wait_for(lambda: screen.windows(f"{CAPTION}: Installation Folder"), 120,
                                     "the installer's folder page")[0])
        # A notice box stops the installation until it is dismissed: it comes
        # before the end, or not at all.
        boxes, completed = wait_for(lambda: (lambda b, c: (b, c) if b or c else None)(
                                        screen.windows(CAPTION), screen.windows(f"{CAPTION}: Completed")),
                                    120, "a notice or the end of the installation")
        check(bool(boxes) == notice, f"{what}: notice boxes {boxes}, expected {'one' if notice else 'none'}")
        if boxes:
            screen.press_return(boxes[0])
            completed = wait_for(lambda: screen.windows(f"{CAPTION}: Completed"), 120, "the end of the installation")
        screen.press_return(completed[0])
        status = process.finish(60)
        check(status == 0, f"{what}: the installer ended with {status}")
        prefix.idle()
