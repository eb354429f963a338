"""The app's start-up without a web view runtime."""

from driver.checks import check, wait_for
from driver.registry import case
from driver.session import TITLE

DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"


@case()
def missing_runtime(s):
    """A fresh throwaway prefix with no runtime: the error dialog appears (an
    X window of Wine's), is dismissed with the keyboard, and the process ends
    with 101 and its message."""
    with s.prefix() as prefix, prefix.start_app() as app:
        dialogs = wait_for(lambda: s.screen.windows("Tessaly"), 90, "the error dialog")
        check(not s.screen.windows(TITLE), "a main window was shown although there is no runtime")
        check(app.poll() is None, "the process ended before the dialog was dismissed")
        s.screen.press_return(dialogs[0])
        status = app.finish(60)
    errors = app.errors()
    check(status == 101, f"exit status {status}, expected 101; stderr: {errors}")
    check("the Microsoft Edge WebView2 runtime could not be found" in errors and DOWNLOAD_PAGE in errors,
          f"standard error does not say that the runtime is missing and where to get it: {errors!r}")
