"""An X server of the case's own for Wine's windows, and what the cases ask
X about them (xdotool, xwininfo, xprop).

Not the end-to-end suite's screen: Wine needs no window manager, and this
screen is narrower than the app's window (1280 px against 1440), which must
keep its size, centred, rather than be fitted to it. And on a busy machine a
tool that fails or does not answer in time is asked again, not failed."""

import os
import re
import subprocess
import time

from .checks import check, wait_for

SIZE = (1280, 1024)


class Screen:
    """Xvfb on a display number of its own choosing, while in a with block."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SIZE[0]}x{SIZE[1]}x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        check(number, "Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)

    def tool(self, *command):
        """The tool's output; empty when it fails or does not answer in time
        (a busy machine), so that callers that wait for something ask again."""
        try:
            result = subprocess.run(command, env=dict(os.environ, DISPLAY=self.display),
                                    capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            return ""
        return result.stdout if result.returncode == 0 else ""

    def windows(self, name):
        """The visible windows named exactly `name`."""
        pattern = re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", name)
        return self.tool("xdotool", "search", "--onlyvisible", "--name", "^" + pattern + "$").split()

    def press_return(self, window):
        """Focuses `window` and presses Return in it (a dialog's default button)."""
        self.tool("xdotool", "windowfocus", "--sync", window)
        self.tool("xdotool", "key", "--window", window, "Return")

    def drag(self, start, end):
        """Presses the first button at `start`, moves to `end` in steps, releases."""
        self.tool("xdotool", "mousemove", str(start[0]), str(start[1]))
        time.sleep(0.2)
        self.tool("xdotool", "mousedown", "1")
        for step in range(1, 6):
            time.sleep(0.1)
            self.tool("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // 5),
                      str(start[1] + (end[1] - start[1]) * step // 5))
        time.sleep(0.2)
        self.tool("xdotool", "mouseup", "1")

    def geometry(self, window):
        """(x, y, width, height) of `window` on the screen."""
        def read():
            info = self.tool("xwininfo", "-id", window)
            fields = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)", info, re.M))
            keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
            return tuple(int(fields[k]) for k in keys) if len(fields) == len(keys) else None
        return wait_for(read, 60, f"the geometry of X window {window}")
