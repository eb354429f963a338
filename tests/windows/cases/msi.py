"""The per-machine MSI of the production app under Wine's msiexec: the
runtime check, a silent install of an older version, the upgrade to the
newer one, the refused downgrade, the installed app started from Program
Files, and the silent uninstall; the SHA256SUMS beside the package."""

import hashlib
import json
import os
import re
import subprocess

from driver import processes
from driver.checks import check, ok
from driver.registry import case
from driver.session import install_fakes, windows_path
from driver.standin import CARRIED_ORIGIN, CARRIED_PAGE

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PROGRAM_FOLDER = "C:\\Program Files\\Tessaly"
# msiexec's status when a launch condition is not met (ERROR_INSTALL_FAILURE,
# 1603), as Wine hands it on: a Linux exit status keeps its low byte only.
INSTALL_FAILURE = 1603 & 0xFF


def check_sums(*packages):
    """SHA256SUMS beside the packages names them, with their SHA-256, sorted
    by name, as `sha256sum -c` reads it."""
    lines = []
    for package in packages:
        with open(package, "rb") as data:
            lines.append(f"{hashlib.sha256(data.read()).hexdigest()}  {os.path.basename(package)}\n")
    with open(os.path.join(os.path.dirname(packages[0]), "SHA256SUMS")) as sums:
        text = sums.read()
    check(text == "".join(sorted(lines, key=lambda line: line.split()[1])), f"SHA256SUMS: {text!r}")


def table(msi, name):
    """The rows of the package's table `name`, read with msiinfo (msitools)."""
    export = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True, check=True)
    return [line.split("\t") for line in export.stdout.splitlines()[3:]]


def properties(msi):
    """The package's Property table."""
    return {row[0]: row[1] for row in table(msi, "Property")}


def product_entries(prefix):
    """The entries under Installed apps that name the product: their key's
    name (the product code) and values."""
    result = prefix.run("reg", "query", UNINSTALL, "/s")
    check(result.returncode == 0, f"reg query {UNINSTALL}: {result.stdout} {result.stderr}")
    entries, values = {}, None
    for line in result.stdout.splitlines():
        if line.startswith("HKEY_"):
            values = entries.setdefault(line.rsplit("\\", 1)[-1], {})
        elif line.startswith("    ") and values is not None:
            parts = line.strip().split(None, 2)
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return {code: values for code, values in entries.items() if values.get("DisplayName") == "Tessaly"}


def start_menu(prefix, log):
    """The Start-menu folder the package's shortcut goes to
    (ProgramMenuFolder), in the prefix, as msiexec's log names it. For a
    per-machine package Windows Installer takes the all-users folder; Wine's
    (8.0) takes the installing user's all the same, and that is said."""
    with open(log, "rb") as text:
        found = re.search(rb"Property\(S\): ProgramMenuFolder = ([^\r\n]*)", text.read())
    check(found, f"no ProgramMenuFolder in {log}")
    folder = found.group(1).decode("utf-8", "replace").rstrip("\\")
    if not folder.lower().startswith("c:\\programdata\\"):
        print(f"msi: this msiexec puts a per-machine package's Start-menu shortcut in {folder}, "
              "not the all-users Start menu")
    check(folder[:3].lower() == "c:\\", f"ProgramMenuFolder {folder}")
    return os.path.join(prefix.path, "drive_c", *folder[3:].split("\\"))


def msiexec(prefix, folder, action, msi, what):
    """msiexec ACTION MSI /qn, with a verbose log in the case's folder; its
    exit status."""
    log = os.path.join(folder, f"msiexec-{what}.log")
    # Not through pipes: a process of Wine's that msiexec starts has been
    # seen to hold them open after msiexec had ended.
    command = prefix.command("msiexec", action, windows_path(msi), "/qn", "/l*v", windows_path(log))
    process = processes.start(command, env=prefix.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        status = processes.finish(process, 300)
    finally:
        processes.kill(process)
    wind_down(prefix)
    return status


def wind_down(prefix):
    """Waits for the prefix's server to end once msiexec has. Now and then
    (under load) a process of Wine's own that msiexec started lingers, and
    the server with it: after 30 s the server is ended, which saves the
    registry and ends what is left."""
    try:
        subprocess.run([prefix.wineserver(), "-w"], env=prefix.env(), capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        print("msi: a Wine process lingered after msiexec ended; ending the prefix's server")
        subprocess.run([prefix.wineserver(), "-k"], env=prefix.env(), capture_output=True, timeout=60)
        prefix.idle()


@case()
def msi(s):
    """In one prefix: without the WebView2 runtime the launch condition
    stops the silent install (nothing installed); with the stand-in
    registered, the older package (--msi-older: 0.1.0, its own engine
    --older-engine and the fake child as node.exe) installs under Program
    Files with its Start-menu shortcut (in ProgramMenuFolder, which for this
    per-machine package is the all-users Start menu on Windows; see
    start_menu) and its entry; the newer
    one (--msi) replaces it: one entry, the new version's, and the new files
    (the engine --engine, no node.exe); the older one over it is refused;
    the installed app, started from its read-only Program Files folder
    against the stand-in, loads its carried page, whose scan runs the engine
    beside it; the silent uninstall leaves no file, folder, shortcut or
    entry."""
    check_sums(s.tools.msi_older, s.tools.msi)
    older, newer = properties(s.tools.msi_older), properties(s.tools.msi)
    check(older["UpgradeCode"] == newer["UpgradeCode"], f"the upgrade codes differ: {older} {newer}")
    check(older["ProductCode"] != newer["ProductCode"], "both versions have the same product code")
    check((older["ProductVersion"], newer["ProductVersion"]) == ("0.1.0", "0.2.0"),
          f"the versions: {older['ProductVersion']}, {newer['ProductVersion']}")
    check(newer.get("ALLUSERS") == "1", f"not a per-machine package: {newer}")
    shortcuts = table(s.tools.msi, "Shortcut")
    check([row[1:3] for row in shortcuts] == [["ProgramMenuFolder", "Tessaly"]],
          f"the package's shortcuts: {shortcuts}")
    with s.prefix() as prefix:
        folder = os.path.join(prefix.path, "drive_c", "Program Files", "Tessaly")

        status = msiexec(prefix, s.dir, "/i", s.tools.msi, "no-runtime")
        check(status == INSTALL_FAILURE, f"without the runtime msiexec ended with {status}, expected {INSTALL_FAILURE}")
        check(not os.path.exists(folder), f"installed without the runtime: {folder}")
        check(product_entries(prefix) == {}, "an entry without the runtime")

        runtime = prefix.install_standin(os.path.join(prefix.folder, "runtime"))
        prefix.idle()
        status = msiexec(prefix, s.dir, "/i", s.tools.msi_older, "older")
        check(status == 0, f"installing the older package ended with {status}")
        shortcut = os.path.join(start_menu(prefix, os.path.join(s.dir, "msiexec-older.log")), "Tessaly.lnk")
        check_installed(prefix, folder, shortcut, older, s.tools.older_engine, s.tools.fake_child)

        status = msiexec(prefix, s.dir, "/i", s.tools.msi, "upgrade")
        check(status == 0, f"the upgrade ended with {status}")
        check_installed(prefix, folder, shortcut, newer, s.tools.engine, None)

        status = msiexec(prefix, s.dir, "/i", s.tools.msi_older, "downgrade")
        check(status != 0, "the older package installed over the newer one")
        check_installed(prefix, folder, shortcut, newer, s.tools.engine, None)

        scan_from_program_files(s, prefix, runtime, folder)

        status = msiexec(prefix, s.dir, "/x", s.tools.msi, "uninstall")
        check(status == 0, f"the uninstall ended with {status}")
        check(not os.path.exists(folder), f"left after the uninstall: {folder}")
        check(not os.path.exists(shortcut), "the shortcut is left after the uninstall")
        check(product_entries(prefix) == {}, f"entries left after the uninstall: {product_entries(prefix)}")


def check_installed(prefix, folder, shortcut, product, engine, node):
    """The program, the engine and node.exe (when carried) in Program Files,
    the same bytes as built; the shortcut to the program; one entry under
    Installed apps, this product's, with its version, publisher and icon."""
    what = f"version {product['ProductVersion']}"
    expected = {"tessaly-desktop.exe": prefix.tools.app, "tessaly.bundle.cjs": engine}
    if node:
        expected["node.exe"] = node
    check(os.path.isdir(folder) and sorted(os.listdir(folder)) == sorted(expected),
          f"{what}: installed {os.listdir(folder) if os.path.isdir(folder) else 'nothing'}, expected {sorted(expected)}")
    for name, built in expected.items():
        with open(os.path.join(folder, name), "rb") as one, open(built, "rb") as other:
            check(one.read() == other.read(), f"{what}: the installed {name} is not {built}")
    check(os.path.isfile(shortcut), f"{what}: no Start-menu shortcut {shortcut}")
    with open(shortcut, "rb") as link:
        target = link.read()
    check(f"{PROGRAM_FOLDER}\\tessaly-desktop.exe".encode() in target or
          f"{PROGRAM_FOLDER}\\tessaly-desktop.exe".encode("utf-16-le") in target,
          f"{what}: the shortcut does not name the installed program")
    entries = product_entries(prefix)
    check(list(entries) == [product["ProductCode"]],
          f"{what}: the entries under Installed apps are {list(entries)}, expected {product['ProductCode']} alone")
    entry = entries[product["ProductCode"]]
    check(entry.get("DisplayVersion") == product["ProductVersion"] and entry.get("Publisher") == "brenvik",
          f"{what}: the entry {entry}")
    # The entry's icon: msiexec keeps the package's ARPPRODUCTICON in its
    # own folder for the product, where the entry takes it from. (Windows
    # names it in the entry's DisplayIcon too; Wine 8.0 does not.)
    icon = os.path.join(prefix.path, "drive_c", "windows", "Installer", product["ProductCode"],
                        product["ARPPRODUCTICON"])
    check(os.path.isfile(icon), f"{what}: msiexec kept no icon for the entry ({icon})")
    with open(icon, "rb") as kept, open(prefix.tools.icon, "rb") as built:
        check(kept.read() == built.read(), f"{what}: the entry's icon is not the app's icon")


def scan_from_program_files(s, prefix, runtime, folder):
    """The installed app, started from its Program Files folder mounted
    read-only, with node.exe (the fake child) on PATH: its carried page
    loads and a scan runs the engine beside the program."""
    fakes = os.path.join(prefix.folder, "fakes")
    install_fakes(fakes, s.tools.fake_child)
    prefix.idle()
    with prefix.start_app(runtime=runtime, program=f"{PROGRAM_FOLDER}\\tessaly-desktop.exe",
                          workdir=os.path.join(prefix.path, "drive_c"), read_only=folder,
                          WINEPATH=windows_path(fakes)) as app:
        app.navigated(CARRIED_PAGE, "the installed app's navigation to its carried page")
        page = app.page(source=CARRIED_PAGE, origin=CARRIED_ORIGIN)
        answer = page.call("execute_scan", {"workspacePath": "C:\\work"})
        check(ok(answer, "execute_scan") == '{"findings":[]}', f"execute_scan from Program Files: {answer}")
        with open(os.path.join(fakes, "node.log"), encoding="utf-8") as log:
            runs = [json.loads(line) for line in log if line.strip()]
        bundle = f"{PROGRAM_FOLDER}\\tessaly.bundle.cjs"
        check([[run[0].lower()] + run[1:] for run in runs] == [[bundle.lower(), "scan", "C:\\work", "--json"]],
              f"node.exe's runs: {runs}, expected the bundle {bundle}")
        ok(page.call("window.close"), "window.close")
        status = app.finish(60)
        check(status == 0, f"exit status {status} after the window closed, expected 0")
    prefix.idle()
