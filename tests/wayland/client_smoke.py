#!/usr/bin/env python3
"""The client on Wayland desktops, one row per compositor: a login, the idle
logout with input going to another window, a screen lock, a second start
from another workspace, and closing without a tray.

    client_smoke.py BUILD_DIR [COMPOSITOR...]

Each compositor runs headless through the project's starter with a session
bus of its own, against favorite-server on a loopback port of the system's
choosing. A compositor that is not installed is skipped and said so: mutter
and KWin are tried by hand only (their packages cost more than CI should
install). Prints each step with its time.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PASSWORD = "smoke password 1"


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


class Failed(Exception):
    pass


def wait_for(what, check, timeout):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise Failed(f"timed out after {timeout} s waiting for {what}")


class Sway:
    """sway through scripts/wayland-session; windows and focus from its IPC."""

    name = "sway"
    tool = "sway"

    def __init__(self, runtime, tray):
        self.runtime = runtime
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        out = subprocess.run(
            [os.path.join(ROOT, "scripts", "wayland-session"), "start"] + ([] if tray else ["--no-tray"]),
            env=self.env, check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.match(r"export (\w+)=(.*)", line)
            if m:
                self.env[m.group(1)] = m.group(2)
            elif line.startswith("unset "):
                self.env.pop(line.split()[1], None)

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts", "wayland-session"), "stop"], env=self.env)

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True)

    def windows(self):
        """(title, focused, workspace) of every window."""
        tree = json.loads(self.run("swaymsg", "-t", "get_tree").stdout or "{}")
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append((node.get("name") or "", node.get("focused", False), workspace))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)

        walk(tree, None)
        return found

    def focused_workspace(self):
        spaces = json.loads(self.run("swaymsg", "-t", "get_workspaces").stdout or "[]")
        return next((w["name"] for w in spaces if w.get("focused")), None)

    def workspace(self, name):
        self.run("swaymsg", "workspace", name)

    # Each wtype brings a keymap of its own; a key sent before the client
    # has taken it is lost, hence the pause first.
    def type(self, text):
        self.run("wtype", "-s", "300", "-d", "20", text)

    def key(self, name):
        self.run("wtype", "-s", "300", "-k", name)

    def close_focused(self):
        self.run("swaymsg", "kill")

    def screenshot(self, path):
        self.run("grim", path)

    def lock_screen(self):
        # What a screen locker's D-Bus face says when it locks.
        self.run("dbus-send", "--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                 "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true")


COMPOSITORS = {"sway": Sway}
LOGIN_TITLE = "즐겨찾기 로그인"


def main_window(windows):
    return next((w for w in windows if w[0].startswith("즐겨찾기 v")), None)


def login_form(windows):
    return next((w for w in windows if w[0] == LOGIN_TITLE), None)


class Client:
    def __init__(self, desktop, build, home, url, logfile):
        env = dict(desktop.env, FAVORITE_HOME=home, FAVORITE_SERVICE_URL=url,
                   QT_QPA_PLATFORM="wayland", FAVORITE_BROWSER="xdg-open")
        self.log = open(logfile, "ab")
        self.process = subprocess.Popen([os.path.join(build, "src", "favorite"), "/noupdate"],
                                        env=env, stdout=self.log, stderr=self.log)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


def log_in(desktop):
    wait_for("the login form with the focus", lambda: (login_form(desktop.windows()) or (0, False))[1], 30)
    # The compositor tells the client of the focus just after its own tree.
    time.sleep(1)
    # The saved id puts the focus into the password box.
    desktop.type(PASSWORD)
    desktop.key("Return")
    wait_for("the main window", lambda: main_window(desktop.windows()), 30)


def scenario_session(desktop, start_client, shots):
    client = start_client()
    try:
        log_in(desktop)
        log("logged in")
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-main.png"))

        # A minute and more of typing on another workspace keeps the session.
        desktop.workspace("2")
        until = time.monotonic() + 70
        while time.monotonic() < until:
            desktop.type("x")
            time.sleep(3)
        if login_form(desktop.windows()) or not main_window(desktop.windows()):
            raise Failed("logged out while the user typed into another window")
        log("input elsewhere kept the session for 70 s")

        # A minute without any input logs out.
        wait_for("the idle logout", lambda: login_form(desktop.windows()), 75)
        log("a minute without input logged out")
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-idle-login.png"))
        # Keys meant for another program must not reach the password box:
        # with them there the password below would be wrong.
        desktop.type("zz")
        desktop.workspace("1")
        desktop.workspace("2")
        desktop.type(PASSWORD)
        desktop.key("Return")
        wait_for("the main window after the idle logout", lambda: main_window(desktop.windows()), 30)
        log("keys typed at the logout stayed out of the login form")

        # A screen lock logs out.
        desktop.lock_screen()
        wait_for("the logout at the screen lock", lambda: login_form(desktop.windows()), 15)
        log("the screen lock logged out")
        desktop.workspace("1")
        desktop.workspace("2")
        desktop.type(PASSWORD)
        desktop.key("Return")
        wait_for("the main window after the lock", lambda: main_window(desktop.windows()), 30)

        # A second start from another workspace brings the window forward.
        desktop.workspace("3")
        second = start_client()
        wait_for("the second start's message", lambda: any(
            w[1] and not w[0].startswith("즐겨찾기 v") for w in desktop.windows()), 20)
        desktop.key("Return")
        second.process.wait(20)
        second.stop()
        wait_for("the running window in front",
                 lambda: (main_window(desktop.windows()) or (0, False))[1], 10)
        log(f"the second start brought the window forward (workspace {desktop.focused_workspace()})")
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-second-start.png"))
    finally:
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-session-last.png"))
        client.stop()


def scenario_no_tray(desktop, start_client, shots):
    client = start_client()
    try:
        log_in(desktop)
        desktop.close_focused()
        wait_for("the question at closing", lambda: any(
            w[1] and not w[0].startswith("즐겨찾기 v") for w in desktop.windows()), 10)
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-no-tray-question.png"))
        desktop.key("Escape")  # no: the window stays
        time.sleep(1)
        window = main_window(desktop.windows())
        if not window:
            raise Failed("closing without a tray lost the window")
        log("closing without a tray kept the window")
    finally:
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-no-tray-last.png"))
        client.stop()


def start_server(build, work):
    out = open(os.path.join(work, "server.out"), "w+")
    server = subprocess.Popen(
        [os.path.join(build, "server", "favorite-server"), "--listen", "127.0.0.1:0",
         "--db", os.path.join(work, "favorite.db"), "--data", os.path.join(ROOT, "server", "data")],
        stdout=out, stderr=subprocess.DEVNULL)

    def port():
        out.seek(0)
        m = re.search(r"^listening on 127\.0\.0\.1:(\d+)$", out.read(), re.M)
        return m and m.group(1)

    return server, f"http://127.0.0.1:{wait_for('the server', port, 15)}/"


def run_compositor(name, build, work):
    kind = COMPOSITORS[name]
    if shutil.which(kind.tool) is None:
        log(f"{name}: not installed here; tried by hand only")
        return True
    server, url = start_server(build, work)
    shots = os.path.join(work, "shots")
    os.makedirs(shots, exist_ok=True)
    ok = True
    try:
        for scenario, tray, minutes, exit_tray in ((scenario_session, True, 1, 1),
                                                    (scenario_no_tray, False, 0, 1)):
            runtime = tempfile.mkdtemp(prefix=f"favorite-{name}-", dir=work)
            home = os.path.join(runtime, "home")
            user = f"smoke{int(time.time() * 1000) % 10**9}"
            subprocess.run([os.path.join(build, "tools", "wayland_smoke", "favorite-smoke-account"),
                            url, user, PASSWORD, home, str(minutes), str(exit_tray), "1"], check=True)
            desktop = kind(runtime, tray)
            try:
                log(f"{name}: {scenario.__name__}")
                scenario(desktop, lambda: Client(desktop, build, home, url,
                                                 os.path.join(runtime, "client.log")), shots)
            except (Failed, OSError, subprocess.SubprocessError) as failure:
                ok = False
                log(f"{name}: FAILED: {failure}")
                for line in open(os.path.join(runtime, "client.log"), errors="replace").readlines()[-20:]:
                    print("    client: " + line.rstrip())
            finally:
                desktop.stop()
    finally:
        server.terminate()
        server.wait(10)
    log(f"{name}: pictures in {shots}")
    return ok


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(COMPOSITORS)
    work = tempfile.mkdtemp(prefix="favorite-wayland-smoke-")
    os.chmod(work, 0o700)
    results = {name: run_compositor(name, build, work) for name in names}
    for name, ok in results.items():
        log(f"{name}: {'passed' if ok else 'FAILED'}")
    if all(results.values()) and not os.environ.get("FAVORITE_SMOKE_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    return 0 if all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
