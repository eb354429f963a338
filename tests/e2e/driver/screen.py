"""A virtual X server of the session's own, and what the cases ask X about
its windows (xwininfo, xprop, xdotool) and its pixels (import, convert)."""

import os
import re
import subprocess

from .checks import Failure
from .processes import first_line, spawn, stop

SIZE = (1920, 1080)


class Screen:
    def __init__(self, script, log_path, window_manager, processes, compositor=False):
        """Starts the X server with the script the demo uses too, and adds the
        script's process to processes: stopping it stops the server and the
        window manager."""
        options = ["--size", f"{SIZE[0]}x{SIZE[1]}"]
        options += {True: ["--window-manager"], "xfwm4": ["--xfwm4"]}.get(window_manager, [])
        options += ["--compositor"] if compositor else []
        # Now and then the window manager cannot open a display Xvfb has
        # just reported (seen a few times, only while other X servers came
        # and went on the machine) and the script gives up: the session then
        # tries again with a new server, up to three starts in all.
        for attempt in range(3):
            with open(log_path, "a") as log:
                self.process = spawn(["bash", script, *options], stdout=subprocess.PIPE, stderr=log,
                                     text=True)
            processes.append(self.process)
            self.display = first_line(self.process, 30)
            if re.fullmatch(r":\d+", self.display):
                return
            stop(self.process)
        with open(log_path) as log:
            raise Failure(f"no virtual display: {self.display!r}; {log.read()[-2000:]}")

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, command, check_rc=True):
        result = subprocess.run(command, env=self.env(), capture_output=True, text=True)
        if check_rc and result.returncode != 0:
            raise Failure(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def windows(self, title):
        """Visible windows with exactly this title."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                       check_rc=False)
        return out.split()

    def focused(self):
        return self.run(["xdotool", "getwindowfocus"]).strip()

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", window])
        field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", info).group(1))
        return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
                "width": field("Width"), "height": field("Height"), "depth": field("Depth"),
                "viewable": "IsViewable" in info}

    def prop(self, window, name):
        return self.run(["xprop", "-id", window, name], check_rc=False)

    def net_state(self, window):
        return self.prop(window, "_NET_WM_STATE")

    def wm_state(self, window):
        match = re.search(r"window state: (\w+)", self.prop(window, "WM_STATE"))
        return match.group(1) if match else None

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])
        return path

    @staticmethod
    def pixel(image, x, y):
        out = subprocess.run(["convert", image, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                             capture_output=True, text=True, check=True).stdout
        return out.strip()

    @staticmethod
    def colours(image, g):
        """How many distinct colours the region of geometry g holds."""
        region = f"{g['width']}x{g['height']}+{g['x']}+{g['y']}"
        out = subprocess.run(["convert", image, "-crop", region, "+repage", "-format", "%k", "info:"],
                             capture_output=True, text=True, check=True).stdout
        return int(out.strip())

    def fill_desktop(self, colour):
        """Paints the root window, what a transparent window lets show through."""
        # display sets the background and ends with status 1 on this server.
        self.run(["display", "-window", "root", "-size", f"{SIZE[0]}x{SIZE[1]}", f"xc:{colour}"],
                 check_rc=False)
