#!/usr/bin/python3
"""Uses the real program as a blind keyboard user would: key presses sent to
its window (xdotool, through the X server) and nothing but the AT-SPI tree to
see what happens.

It finds the connection button by its role and name, reaches it with Tab,
presses Space and hears the status line change; then it opens every page the
home page leads to (the tabs, the drawer's entries, the details sheet) and
fails on any control a screen reader could not announce (no name or no role),
on any Tab stop it cannot see, and on any page the keyboard cannot leave.

Usage: atspi_walk.py LOGFILE -- PROGRAM [ARGS...]  (inside a D-Bus session,
with DISPLAY set). Every wait is bounded and fails with what it waited for.
"""

import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

# Roles that cannot name a control to a screen reader.
MEANINGLESS_ROLES = {pyatspi.ROLE_INVALID, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_FILLER,
                     pyatspi.ROLE_REDUNDANT_OBJECT}
# Actions that make an object something to click (Qt also offers "SetFocus" on
# every focusable object; that one alone does not).
CLICK_ACTIONS = {"press", "toggle", "click", "activate", "showmenu", "increase", "decrease"}


class Failure(Exception):
    pass


class Walk:
    def __init__(self, log_path, command):
        self.log = open(log_path, "w")
        self.app = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.focus = None
        self.focus_events = 0
        self.name_changes = []  # (role name, new name) of every name change heard
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused",
                                               "object:property-change:accessible-name")
        self.frame = None
        self.failures = []

    # --- plumbing ---------------------------------------------------------

    def on_event(self, event):
        try:
            if event.type.startswith("object:state-changed:focused"):
                if event.detail1:
                    self.focus = event.source
                    self.focus_events += 1
            else:
                self.name_changes.append((event.source.getRoleName(), event.source.name))
        except Exception:  # an object gone meanwhile
            pass

    def pump(self, seconds):
        """Lets AT-SPI events arrive for this long."""
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.01)

    def wait(self, what, condition, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.app.poll() is not None:
                raise Failure(f"the app ended (status {self.app.returncode}) while waiting for {what}")
            try:
                value = condition()
            except Exception:
                value = None
            if value:
                return value
            self.pump(0.1)
        raise Failure(f"waited {timeout:.0f} s in vain for {what}")

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "30", *keys], check=True, timeout=10)
        self.pump(0.1)

    # --- the tree ---------------------------------------------------------

    def find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.app.pid:
                    return app
            except Exception:
                continue
        return None

    def find_frame(self):
        app = self.find_app()
        if app is None:
            return None
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and child.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
                return child
        return None

    @staticmethod
    def showing(node):
        try:
            states = node.getState()
            return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
        except Exception:
            return False

    def nodes(self, root=None):
        """Every object on screen under root (the window by default)."""
        out = []
        stack = [root or self.frame]
        while stack:
            node = stack.pop()
            if node is None or not self.showing(node):
                continue
            out.append(node)
            try:
                count = node.childCount
            except Exception:
                count = 0
            for i in reversed(range(count)):
                try:
                    stack.append(node.getChildAtIndex(i))
                except Exception:
                    pass
        return out

    def find(self, role, name=None, startswith=None):
        for node in self.nodes():
            if node.getRole() != role:
                continue
            if name is not None and node.name != name:
                continue
            if startswith is not None and not node.name.startswith(startswith):
                continue
            return node
        return None

    @staticmethod
    def describe(node):
        try:
            return f"{node.getRoleName()} '{node.name}'"
        except Exception:
            return "a vanished object"

    @staticmethod
    def is_interactive(node):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSABLE):
                return True
            action = node.queryAction()
        except (NotImplementedError, Exception):
            return False
        for i in range(action.nActions):
            if action.getName(i).replace(" ", "").lower() in CLICK_ACTIONS:
                return True
        return False

    @staticmethod
    def announceable(node):
        role = node.getRole()
        if role in MEANINGLESS_ROLES:
            return False
        if node.name.strip():
            return True
        # Qt gives a hidden password field no name; its label travels in the description.
        return role == pyatspi.ROLE_PASSWORD_TEXT and bool(node.description.strip())

    # --- checks -----------------------------------------------------------

    def audit(self, page):
        """Every control on screen has a role and a name."""
        bad = []
        controls = 0
        for node in self.nodes():
            if not self.is_interactive(node):
                continue
            controls += 1
            if not self.announceable(node):
                bad.append(self.describe(node) + f" (description '{node.description}')")
        if controls == 0:
            self.failures.append(f"{page}: a screen reader finds no control at all")
        for b in bad:
            self.failures.append(f"{page}: a control a screen reader cannot announce: {b}")
            print(f"  {page}: NO NAME OR ROLE: {b}")
        print(f"  {page}: {controls} controls on screen, {len(bad)} without a name or role")

    def tab_walk(self, page, limit=30):
        """Presses Tab until the focus comes back to a stop already seen. Each
        stop must be an object a screen reader sees, with a name and role, and
        the focus must move on."""
        seen = []
        for _ in range(limit):
            before = self.focus_events
            self.key("Tab")
            try:
                self.wait(f"a focus change after Tab on {page}", lambda: self.focus_events > before, timeout=2.0)
            except Failure:
                where = self.describe(self.focus) if self.focus is not None else "nothing"
                if not seen:
                    raise Failure(f"{page}: Tab does not move the keyboard focus (it stays on {where})")
                raise Failure(f"{page}: after {where}, Tab moved the focus to something a screen reader "
                              "cannot see (no role or name)")
            stop = self.focus
            key = (stop.getRoleName(), stop.name, stop.getIndexInParent(), self.path(stop))
            if key in seen:
                break
            seen.append(key)
            if not self.announceable(stop):
                self.failures.append(f"{page}: a Tab stop without a name or role: {self.describe(stop)}")
        if len(seen) < 2:
            self.failures.append(f"{page}: the keyboard focus cannot leave {seen[0][0] if seen else 'nothing'}")
        print(f"  {page}: Tab reaches {len(seen)} stops: " + ", ".join(f"{r} '{n}'" for r, n, _, _ in seen))
        return seen

    @staticmethod
    def path(node):
        steps = []
        while node is not None and len(steps) < 40:
            try:
                steps.append(node.getIndexInParent())
                node = node.parent
            except Exception:
                break
        return tuple(steps)

    def tab_to(self, role, name, limit=40):
        """Presses Tab until the focus is on the control with this role and name."""
        for _ in range(limit):
            if self.focus is not None and self.focus.getRole() == role and self.focus.name == name:
                return
            before = self.focus_events
            self.key("Tab")
            try:
                self.wait(f"a focus change while looking for {name}", lambda: self.focus_events > before, timeout=2.0)
            except Failure:
                pass
        raise Failure(f"Tab never reached '{name}' (role {role}); the focus is on "
                      + (self.describe(self.focus) if self.focus is not None else "nothing"))

    # --- the walk ---------------------------------------------------------

    def run(self):
        self.frame = self.wait("the app's window in the accessibility tree", self.find_frame, timeout=40)
        # Nothing but the keyboard from here: the window takes the key presses.
        window = self.wait("the app's X window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), "--name", "Selu VPN"],
            capture_output=True, text=True, timeout=10).stdout.split(), timeout=20)[-1]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)

        status = self.wait("the status line 'Not connected'",
                           lambda: self.find(pyatspi.ROLE_STATUS_BAR, "Not connected"), timeout=30)
        self.wait("the server card with the backend's free server",
                  lambda: self.find(pyatspi.ROLE_PUSH_BUTTON, startswith="Server: "), timeout=30)
        button = self.wait("the connection button (a push button named 'Connect')",
                           lambda: self.find(pyatspi.ROLE_PUSH_BUTTON, "Connect"))
        print(f"found the status line and {self.describe(button)}")

        # Connect with the keyboard alone and hear the state change.
        self.tab_to(pyatspi.ROLE_PUSH_BUTTON, "Connect")
        print("Tab reached the connection button")
        heard_before = len(self.name_changes)
        self.key("space")
        self.wait("the status line to say 'Connecting…'", lambda: status.name == "Connecting…", timeout=10)
        self.wait("the status line's name change to be announced",
                  lambda: ("status bar", "Connecting…") in self.name_changes[heard_before:], timeout=5)
        print("after Space the status line announced 'Connecting…'")
        # The stand-in tunnel runner refuses: the error is announced as an alert.
        alert = self.wait("an alert with the connection error",
                          lambda: next((n for n in self.nodes() if n.getRole() in
                                        (pyatspi.ROLE_ALERT, pyatspi.ROLE_NOTIFICATION) and n.name.strip()), None),
                          timeout=20)
        print(f"the connection error was announced: '{alert.name}'")
        self.wait("the status line back at 'Not connected'", lambda: status.name == "Not connected", timeout=20)

        # The home page itself.
        self.audit("home page")
        self.tab_walk("home page")

        # The tabs: Ctrl+2..4, and back with Ctrl+1.
        for index, tab in ((2, "Servers"), (3, "Stats"), (4, "Profile")):
            self.key(f"ctrl+{index}")
            # (The page shown may be a tab of the same name too: only the navigation's is selected.)
            self.wait(f"the {tab} tab to be selected",
                      lambda: any(n.getRole() == pyatspi.ROLE_PAGE_TAB and n.name == tab
                                  and n.getState().contains(pyatspi.STATE_SELECTED) for n in self.nodes()),
                      timeout=10)
            self.pump(0.5)
            self.audit(f"{tab} tab")
            self.tab_walk(f"{tab} tab")
            self.key("ctrl+1")
            self.wait("the home page back", lambda: self.showing(status), timeout=10)

        # The drawer and each of its entries.
        entries = self.drawer_entries()
        for entry in entries:
            self.open_drawer()
            self.tab_to(pyatspi.ROLE_LIST_ITEM, entry)
            self.key("Return")
            self.wait(f"the page of '{entry}' to cover home", lambda: not self.showing(status), timeout=10)
            self.pump(0.6)
            self.audit(f"'{entry}' page")
            self.tab_walk(f"'{entry}' page")
            self.key("Escape")
            self.wait(f"Esc to leave the '{entry}' page for home", lambda: self.showing(status), timeout=10)
            self.pump(0.4)

        # The connection details sheet.
        self.tab_to(pyatspi.ROLE_PUSH_BUTTON, "Connection details")
        self.key("space")
        sheet = self.wait("the connection details sheet",
                          lambda: self.find(pyatspi.ROLE_DIALOG, "Connection details"), timeout=10)
        self.pump(0.5)
        self.audit("connection details sheet")
        self.tab_walk("connection details sheet")
        self.key("Escape")
        self.wait("Esc to close the connection details sheet", lambda: not self.showing(sheet), timeout=10)

        if self.failures:
            raise Failure("\n".join(self.failures))

    def open_drawer(self):
        self.tab_to(pyatspi.ROLE_PUSH_BUTTON, "Menu")
        self.key("space")
        self.wait("the drawer", lambda: self.find(pyatspi.ROLE_PANEL, "Menu"), timeout=10)
        self.pump(0.4)

    def drawer_entries(self):
        self.open_drawer()
        # The drawer's frame and its entries are siblings on the window's overlay.
        names = [n.name for n in self.nodes() if n.getRole() == pyatspi.ROLE_LIST_ITEM]
        if len(names) < 4:
            raise Failure(f"the drawer shows {names}, not its entries")
        self.audit("drawer")
        self.tab_walk("drawer")
        self.key("Escape")
        self.wait("Esc to close the drawer", lambda: self.find(pyatspi.ROLE_PANEL, "Menu") is None, timeout=10)
        self.wait("the focus back on the menu button",
                  lambda: self.focus is not None and self.focus.name == "Menu", timeout=5)
        print(f"the drawer holds {names}")
        return names

    def stop(self):
        if self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGTERM)
            try:
                self.app.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.app.pid, signal.SIGKILL)
                self.app.wait()
        self.log.close()


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__)
        return 2
    walk = Walk(sys.argv[1], sys.argv[3:])
    started = time.monotonic()
    try:
        walk.run()
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    except Exception as error:  # a tool that failed, the bus gone
        print(f"FAIL: {type(error).__name__}: {error}")
        return 1
    finally:
        walk.stop()
    print(f"PASS: keyboard and screen-reader walk in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
