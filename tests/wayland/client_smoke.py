#!/usr/bin/env python3
"""The client on Wayland desktops, one row per compositor: a login, the idle
logout with input going to another program, a screen lock, a second start
from elsewhere, and closing without a tray.

    client_smoke.py BUILD_DIR [COMPOSITOR...]     (sway, mutter, kwin; all)

Each compositor runs headless through the project's starter with a session
bus of its own, against favorite-server on a loopback port of the system's
choosing; several run side by side. A compositor that is not installed is
skipped and said so. Prints each step with its time."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PASSWORD = "smoke password 1"


def log(text):
    now = time.time()
    print(f"[{time.strftime('%H:%M:%S', time.localtime(now))}.{int(now * 1000) % 1000:03d}] {text}",
          flush=True)


class Failed(Exception):
    pass


def wait_for(what, check, timeout, seen=None):
    """`seen` tells at a timeout what there was instead."""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise Failed(f"timed out after {timeout} s waiting for {what}"
                 + (f"; seen: {seen()}" if seen else ""))


OTHER_TITLE = "다른 프로그램"


class Desktop:
    """A compositor through scripts/wayland-session, with its own session bus."""

    name = tool = ""
    start_args = ()
    client_env = {}

    def __init__(self, runtime, tray, build):
        self.runtime = runtime
        self.build = build
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        args = [self.name, *self.start_args] + ([] if tray else ["--no-tray"])
        out = subprocess.run([os.path.join(ROOT, "scripts", "wayland-session"), "start", *args],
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

    def lock_screen(self):
        # What a screen locker's D-Bus face says when it locks.
        self.run("dbus-send", "--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                 "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true")

    def where(self):
        return ""

    def server_title_bars(self):
        """Titles of the windows the compositor draws a title bar over; None
        where it cannot be told."""
        return None


class Sway(Desktop):
    """Windows and focus from sway's IPC; "elsewhere" is another workspace."""

    name = tool = "sway"

    def windows(self):
        """(title, focused, role) of every window; sway knows no roles."""
        tree = json.loads(self.run("swaymsg", "-t", "get_tree").stdout or "{}")
        found = []

        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append((node.get("name") or "", node.get("focused", False), ""))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(tree)
        return found

    def server_title_bars(self):
        tree = json.loads(self.run("swaymsg", "-t", "get_tree").stdout or "{}")
        found = []

        def walk(node):
            # "csd": the client asked to draw its own; "normal" is sway's bar.
            if node.get("pid") and node.get("border") == "normal":
                found.append(node.get("name") or "")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(tree)
        return found

    def where(self):
        spaces = json.loads(self.run("swaymsg", "-t", "get_workspaces").stdout or "[]")
        return "workspace " + str(next((w["name"] for w in spaces if w.get("focused")), None))

    def workspace(self, name):
        self.run("swaymsg", "workspace", name)

    def go_elsewhere(self):
        self.workspace("2")

    def come_back(self):
        # The login form shows on the workspace the user is on.
        self.workspace("1")
        self.workspace("2")

    def leave_for_second_start(self):
        self.workspace("3")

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


class AccessibleDesktop(Desktop):
    """A desktop whose windows the test cannot list from the compositor
    (mutter and KWin without their shells): the client's windows and their
    focus come from the accessibility bus, where Qt lists them, and another
    program's window (zenity) is "elsewhere"."""

    client_env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def __init__(self, runtime, tray, build):
        super().__init__(runtime, tray, build)
        self.others = []
        self._a11y = None

    def stop(self):
        for other in self.others:
            other.kill()
            other.wait()
        super().stop()

    def _a11y_bus(self):
        import dbus  # Debian's python3-dbus; only these rows need it
        if self._a11y is None:
            bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
            address = bus.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
                dbus_interface="org.a11y.Bus")
            self._a11y = dbus.bus.BusConnection(str(address))
        return self._a11y

    def windows(self):
        """(title, active, role) of every shown window of the programs on
        the accessibility bus."""
        import dbus
        found = []
        try:
            bus = self._a11y_bus()
            accessible = "org.a11y.atspi.Accessible"
            root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
            for app_name, app_path in root.GetChildren(dbus_interface=accessible, timeout=5):
                try:
                    app = bus.get_object(app_name, app_path)
                    for name, path in app.GetChildren(dbus_interface=accessible, timeout=5):
                        window = bus.get_object(name, path)
                        title = window.Get(accessible, "Name",
                                           dbus_interface="org.freedesktop.DBus.Properties", timeout=5)
                        low, high = window.GetState(dbus_interface=accessible, timeout=5)
                        state = int(low) | int(high) << 32
                        if state & STATE_VISIBLE:
                            role = window.GetRoleName(dbus_interface=accessible, timeout=5)
                            found.append((str(title), bool(state & STATE_ACTIVE), str(role)))
                except dbus.DBusException:
                    continue  # a program that ended while it was asked
        except dbus.DBusException as error:
            log(f"accessibility bus: {error.get_dbus_message()}")
        return found

    def go_elsewhere(self):
        other = subprocess.Popen(["zenity", "--entry", "--title", OTHER_TITLE, "--text", OTHER_TITLE],
                                 env=dict(self.env, GDK_BACKEND="wayland"),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others.append(other)
        wait_for("the other program in front", lambda: any(
            active and title == OTHER_TITLE for title, active, _ in self.windows()), 20,
            seen=self.windows)

    def come_back(self):
        # Into the other program and back out of it, as a user does, and
        # not at the very moment the form shows: the compositor's own
        # focusing of a new window is no turning to it.
        time.sleep(2)
        self.go_elsewhere()
        for other in self.others:
            other.kill()
            other.wait()
        self.others = []

    def leave_for_second_start(self):
        self.go_elsewhere()

    def close_focused(self):
        self.key("alt+F4")

    def where(self):
        return "other program closed" if not self.others else "other program open"


class Mutter(AccessibleDesktop):
    """Keys through a RemoteDesktop session over mutter's D-Bus face."""

    name = tool = "mutter"
    KEYSYMS = {"Return": 0xff0d, "Escape": 0xff1b, "alt": 0xffe9, "F4": 0xffc1,
               "End": 0xff57, "BackSpace": 0xff08}

    def __init__(self, runtime, tray, build):
        super().__init__(runtime, tray, build)
        import dbus
        bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        service = "org.gnome.Mutter.RemoteDesktop"
        path = bus.get_object(service, "/org/gnome/Mutter/RemoteDesktop").CreateSession(
            dbus_interface=service)
        self.remote = dbus.Interface(bus.get_object(service, path), service + ".Session")
        self.remote.Start()
        # The session's keyboard comes into being with its first key, which
        # mutter then drops: a lone Shift is that key.
        self._press([0xffe1])
        time.sleep(0.3)

    def _press(self, keysyms):
        import dbus
        for keysym in keysyms:
            self.remote.NotifyKeyboardKeysym(dbus.UInt32(keysym), True)
        for keysym in reversed(keysyms):
            self.remote.NotifyKeyboardKeysym(dbus.UInt32(keysym), False)
        time.sleep(0.02)

    def type(self, text):
        for c in text:
            self._press([ord(c)])  # Latin-1 keysyms are the characters' own codes

    def key(self, name):
        self._press([self.KEYSYMS.get(part, ord(part[0])) for part in name.split("+")])

    def screenshot(self, path):
        pass  # mutter without the shell has no screenshot face; pictures by hand


class KWin(AccessibleDesktop):
    """Keys through KWin's fake input, from our own small client."""

    name = "kwin"
    tool = "kwin_wayland"

    def __init__(self, runtime, tray, build):
        self.keys_tool = os.path.join(build, "tools", "wayland_smoke", "favorite-fake-keys")
        self.start_args = ("--fake-input", self.keys_tool)
        super().__init__(runtime, tray, build)

    def _keys(self, *args):
        # KWin checks the program's path, which it reads from /proc only
        # inside its own user namespace.
        enter = []
        if os.geteuid() == 0:
            enter = ["nsenter", "-t", self.env["WAYLAND_SESSION_PID"], "--user", "-S", "1000", "-G", "1000"]
        result = self.run(*enter, self.keys_tool, *args)
        if result.returncode != 0:
            raise Failed(f"no keys on KWin: {result.stderr.strip()}")

    def type(self, text):
        self._keys(text)

    def key(self, name):
        self._keys("-k", name)

    def screenshot(self, path):
        take_kwin_screenshot(self.env["DBUS_SESSION_BUS_ADDRESS"], path)


STATE_ACTIVE = 1 << 1
STATE_VISIBLE = 1 << 30


def take_kwin_screenshot(bus_address, path):
    """The screen through KWin's screenshot face, as a PNG."""
    import dbus
    bus = dbus.bus.BusConnection(bus_address)
    read_end, write_end = os.pipe()
    try:
        shots = bus.get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2")
        info = shots.CaptureActiveScreen({}, dbus.types.UnixFd(write_end),
                                         dbus_interface="org.kde.KWin.ScreenShot2")
        os.close(write_end)
        write_end = -1
        chunks = []
        while chunk := os.read(read_end, 1 << 20):
            chunks.append(chunk)
        data = b"".join(chunks)
        width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
        # QImage's 32-bit formats lie in memory as B, G, R, A here.
        rows = []
        for y in range(height):
            row = bytearray(data[y * stride:y * stride + width * 4])
            row[0::4], row[2::4] = row[2::4], row[0::4]
            rows.append(b"\0" + bytes(row))
        write_png(path, width, height, b"".join(rows))
    except (dbus.DBusException, KeyError, OSError) as error:
        log(f"no screenshot from KWin: {error}")
    finally:
        os.close(read_end)
        if write_end >= 0:
            os.close(write_end)


def write_png(path, width, height, filtered_rows):
    """RGBA rows, each led by its filter byte."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n"
                  + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(filtered_rows, 6)) + chunk(b"IEND", b""))


COMPOSITORS = {"sway": Sway, "mutter": Mutter, "kwin": KWin}
LOGIN_TITLE = "즐겨찾기 로그인"


def main_window(windows):
    return next((w for w in windows if w[0].startswith("즐겨찾기 v")), None)


def login_form(windows):
    return next((w for w in windows if w[0] == LOGIN_TITLE), None)


def logged_in(windows):
    return main_window(windows) and not login_form(windows)


class Client:
    def __init__(self, desktop, build, home, url, logfile):
        # Each line with its time and process: both starts write here.
        env = dict(desktop.env, FAVORITE_HOME=home, FAVORITE_SERVICE_URL=url,
                   QT_QPA_PLATFORM="wayland", FAVORITE_BROWSER="xdg-open",
                   QT_MESSAGE_PATTERN="%{time hh:mm:ss.zzz} [%{pid}] %{message}", **desktop.client_env)
        self.log_path = logfile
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


def submit_password(desktop, after, tries):
    """Types the password into the focused login form and waits for the main
    window. sway tells of the focus before the client has it, and on loaded
    cores the keys sent in between are lost: the client then says the
    password is missing or wrong, and a user closes the message and types it
    again. `tries` 1 allows no second try, where stray keys in the box are
    what the caller checks."""
    what = f"the main window after {after}" if after else "the main window"
    for attempt in range(1, tries + 1):
        # The compositor tells the client of the focus just after its own tree.
        time.sleep(1)
        # The saved id puts the focus into the password box.
        desktop.type(PASSWORD)
        desktop.key("Return")
        try:
            wait_for(what, lambda: logged_in(desktop.windows()), 30)
            return
        except Failed as failure:
            if attempt == tries or not message_in_front(desktop.windows()):
                raise Failed(f"{failure}; windows: {desktop.windows()}") from None
        log(f"the login took no password (try {attempt}): typed again")
        desktop.key("Return")  # closes the client's message
        wait_for("the login form with the focus again",
                 lambda: (login_form(desktop.windows()) or (0, False))[1], 10)
        time.sleep(1)
        desktop.key("End")
        for _ in range(len(PASSWORD) + 4):
            desktop.key("BackSpace")


def check_one_title_bar(desktop, client, what):
    """The client's windows draw their own title band: where the compositor
    draws a title bar over one all the same (sway over a tiled window), the
    client must have been told so and left its band out."""
    bars = desktop.server_title_bars()
    if bars is None:
        return
    told = {}
    for name, whose in re.findall(r"favorite: the compositor draws (its own|no) title bar over "
                                  r"the window (\w+)", open(client.log_path, errors="replace").read()):
        told[whose] = name == "its own"
    for title in bars:
        window = "frmLogin" if title == LOGIN_TITLE else "frmMain" if title.startswith("즐겨찾기 v") else ""
        if window and not told.get(window):
            raise Failed(f"{what}: the compositor drew its title bar over {title!r} "
                         f"above the client's own (told: {told})")
    log(f"{what}: one title bar (the compositor's over {bars}; told: {told})")


def log_in(desktop, client):
    wait_for("the login form with the focus", lambda: (login_form(desktop.windows()) or (0, False))[1], 30)
    time.sleep(1)  # the client looks again at what the compositor decided once it shows
    check_one_title_bar(desktop, client, "the login form")
    submit_password(desktop, "", 3)
    time.sleep(1)
    check_one_title_bar(desktop, client, "the main window")


def message_in_front(windows):
    """A message box in front (where roles are known; else any window in
    front that is neither the main window nor the other program)."""
    return any(active and not title.startswith("즐겨찾기 v") and title != OTHER_TITLE
               and (not role or "alert" in role)
               for title, active, role in windows)


def log_in_again(desktop, after, tries):
    desktop.come_back()
    wait_for(f"the login form with the focus after {after}",
             lambda: (login_form(desktop.windows()) or (0, False))[1], 20, seen=desktop.windows)
    submit_password(desktop, after, tries)
    log(f"logged in again after {after}")


def scenario_session(desktop, start_client, shots):
    client = start_client()
    try:
        log_in(desktop, client)
        log("logged in")
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-main.png"))

        # A minute and more of typing into another program keeps the session.
        desktop.go_elsewhere()
        until = time.monotonic() + 70
        while time.monotonic() < until:
            desktop.type("x")
            time.sleep(3)
        if login_form(desktop.windows()) or not main_window(desktop.windows()):
            raise Failed("logged out while the user typed into another window")
        log("input elsewhere kept the session for 70 s")

        # A minute without any input logs out.
        wait_for("the idle logout", lambda: login_form(desktop.windows()), 75)
        time.sleep(0.5)
        took = (login_form(desktop.windows()) or (0, False))[1]
        log("a minute without input logged out; the compositor gave the login form the focus: "
            + ("yes" if took else "no"))
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-idle-login.png"))
        # The user was idle: back at the desk, the keys go to the login form,
        # which kept the id and asked for the focus, with no click and no
        # turning to it first.
        wait_for("the login form with the focus after the idle logout",
                 lambda: (login_form(desktop.windows()) or (0, False))[1], 20,
                 seen=desktop.windows)
        submit_password(desktop, "the idle logout", 3)
        log("the login form after the idle logout took the keys without a click")

        # A screen lock logs out.
        desktop.lock_screen()
        wait_for("the logout at the screen lock", lambda: login_form(desktop.windows()), 15)
        log("the screen lock logged out")
        log_in_again(desktop, "the lock", 3)

        # A second start from elsewhere brings the window forward.
        desktop.leave_for_second_start()
        started = time.monotonic()
        second = start_client()
        log(f"second start: process {second.process.pid}")
        wait_for("the second start's message", lambda: message_in_front(desktop.windows()), 20,
                 seen=desktop.windows)
        log(f"the second start's message after {time.monotonic() - started:.1f} s")
        # sway's tree shows the focus before the client has taken it (and
        # its keymap), and on loaded cores a key sent in between is lost: a
        # user presses again, and so does the test.
        try:
            for attempt in range(1, 4):
                time.sleep(1)
                desktop.key("Return")
                log(f"second start: Return pressed (press {attempt})")
                try:
                    second.process.wait(10)
                    log(f"second start: ended after {time.monotonic() - started:.1f} s")
                    break
                except subprocess.TimeoutExpired:
                    log(f"the second start's message took no key (press {attempt})")
            else:
                raise Failed("the second start's message took no key")
        finally:
            second.stop()
        wait_for("the running window in front",
                 lambda: (main_window(desktop.windows()) or (0, False))[1], 10, seen=desktop.windows)
        log(f"the second start brought the window forward ({desktop.where()})")
        # Each logout for its own reason, and none besides: a logout the
        # test did not cause looks like the one it waits for.
        reasons = re.findall(rf"\[{client.process.pid}\] favorite: logging out: (.*)",
                             open(client.log_path, errors="replace").read())
        if reasons != ["idle", "the screen locked"]:
            raise Failed(f"logouts {reasons}, not one idle and one at the lock")
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-second-start.png"))
    finally:
        desktop.screenshot(os.path.join(shots, f"{desktop.name}-session-last.png"))
        client.stop()


def scenario_no_tray(desktop, start_client, shots):
    client = start_client()
    try:
        log_in(desktop, client)
        # Closed as the user does it: with the window in front.
        wait_for("the main window in front",
                 lambda: (main_window(desktop.windows()) or (0, False))[1], 10)
        time.sleep(1)
        desktop.close_focused()
        wait_for("the question at closing", lambda: message_in_front(desktop.windows()), 10)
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


def run_scenario(name, kind, scenario, tray, minutes, exit_tray, build, work, url, shots):
    """One scenario on a compositor of its own, with an account of its own."""
    runtime = tempfile.mkdtemp(prefix=f"favorite-{name}-", dir=work)
    home = os.path.join(runtime, "home")
    user = f"smoke{int(time.time() * 1000) % 10**9}"
    subprocess.run([os.path.join(build, "tools", "wayland_smoke", "favorite-smoke-account"),
                    url, user, PASSWORD, home, str(minutes), str(exit_tray), "1"], check=True)
    desktop = kind(runtime, tray, build)
    try:
        log(f"{name}: {scenario.__name__}")
        scenario(desktop, lambda: Client(desktop, build, home, url,
                                         os.path.join(runtime, "client.log")), shots)
        return True
    except (Failed, OSError, subprocess.SubprocessError) as failure:
        log(f"{name}: FAILED: {failure}")
        # Whole: a failure that a retry then passes is otherwise not seen
        # again, and the lines before it tell what the client was doing.
        for line in open(os.path.join(runtime, "client.log"), errors="replace").readlines()[-200:]:
            print("    client: " + line.rstrip())
        compositor_log = os.path.join(runtime, f"{name}.log")
        if os.path.exists(compositor_log):
            for line in open(compositor_log, errors="replace").readlines()[-15:]:
                print(f"    {name}: " + line.rstrip())
        return False
    finally:
        desktop.stop()


def run_compositor(name, build, work):
    kind = COMPOSITORS[name]
    if shutil.which(kind.tool) is None:
        log(f"{name}: not installed here (scripts/setup installs it); skipped")
        return True, False
    server, url = start_server(build, work)
    shots = os.path.join(work, "shots")
    os.makedirs(shots, exist_ok=True)
    ok = True
    retried = False
    try:
        for run in ((scenario_session, True, 1, 1), (scenario_no_tray, False, 0, 1)):
            if run_scenario(name, kind, *run, build, work, url, shots):
                continue
            retried = True
            # Tried once more on a fresh compositor, the first failure kept
            # above: on two shared cores a compositor, a client and the
            # accessibility bus starting together now and then miss a wait
            # that holds otherwise. Failing twice fails the row.
            log(f"{name}: {run[0].__name__} once more")
            ok = run_scenario(name, kind, *run, build, work, url, shots) and ok
    finally:
        server.terminate()
        server.wait(10)
    log(f"{name}: pictures in {shots}")
    if retried and ok:
        log(f"{name}: passed only on a second try; the failed try's logs are above and in {work}")
    return ok, retried


def run_side_by_side(build, names):
    """Each compositor's row in a process of its own, all at once: the rows
    mostly wait (a minute of typing, the idle minute), so together they take
    little longer than one. Their starts are staggered, so that no two
    clients and compositors start on the same cores at once. Prints each
    row's steps after it ends."""
    rows = []
    for index, name in enumerate(names):
        if index:
            time.sleep(ROW_STAGGER_S)
        out = tempfile.TemporaryFile(mode="w+")
        rows.append((name, out, subprocess.Popen([sys.executable, os.path.abspath(__file__), build, name],
                                                 stdout=out, stderr=subprocess.STDOUT)))
    ok = True
    for name, out, process in rows:
        ok = process.wait() == 0 and ok
        out.seek(0)
        print(f"--- {name}")
        print(out.read(), end="", flush=True)
    return ok


# Apart enough for a client's start-up and a login.
ROW_STAGGER_S = 20


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(COMPOSITORS)
    if len(names) > 1:
        return 0 if run_side_by_side(build, names) else 1
    name = names[0]
    work = tempfile.mkdtemp(prefix="favorite-wayland-smoke-")
    os.chmod(work, 0o700)
    started = time.monotonic()
    ok, retried = run_compositor(name, build, work)
    log(f"{name}: {'passed' if ok else 'FAILED'} in {time.monotonic() - started:.0f} s")
    if ok and not retried and not os.environ.get("FAVORITE_SMOKE_KEEP"):
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
