"""A private desktop for the installer's dialog, and the dialog read as assistive tools read it.

Shared by tests/release/accessible-dialog and scripts/screenshot-attempts: a virtual X display
(scripts/virtual-display, which goes beside this file; with openbox for window frames when asked),
a private session bus with an accessibility bus (at-spi2-core's launcher), the dialog's state over
AT-SPI (pyatspi), and captures of a window with its frame (x11-utils, imagemagick).

Qt 6.4 gives AT-SPI no object names, so widgets are found by role, reading order and name: the
form's rows are label and value in turn, the status line is the dialog's last label, the action
button is the one called Install, Update, Reinstall or Open Orvelle (in the dialog's language).
"""

import dataclasses
import os
import pwd
import re
import subprocess
import time

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
VIRTUAL_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "virtual-display")
SESSION_BUS_ADMITTING_ROOT = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="root"/>
  </policy>
</busconfig>
"""
# What the dialog says, in each language it speaks.
TEXTS = {
    "en": {
        "locale": "en_US.UTF-8", "window": "Install Orvelle", "package": "Package version",
        "installed": "Installed version", "not installed": "Not installed",
        "also": "Also installs", "removes": "Removes", "close": "Close",
        "actions": ("Install", "Reinstall", "Update", "Repair"), "open": "Open Orvelle",
        "checking": "Checking\u2026", "progress": "Installation progress",
        "waiting": "Waiting for another package manager to finish.",
        "was busy": "Another package manager was busy. Try again when it has finished.",
        "is installed": "Orvelle {} is installed.",
        "refused": "System authorization was not granted.",
        "fetches": r"^(\d+) packages? from the system's package sources, ([\d.]+) ([KMG]i?B|bytes) "
                   r"to download$",
        "question": "Installing Orvelle {} removes these packages from this system: {}.",
        "remove and install": "Remove and Install", "cancel": "Cancel",
        "remove": "Remove Orvelle\u2026", "removed": "Orvelle was removed.",
        "remove question": "Remove Orvelle {}?", "repair question": "Repair Orvelle {}?",
        "remove button": "Remove", "repair button": "Repair",
    },
    "de": {
        "locale": "de_DE.UTF-8", "window": "Orvelle installieren", "package": "Paketversion",
        "installed": "Installierte Version", "not installed": "Nicht installiert",
        "also": "Installiert zusätzlich", "removes": "Entfernt", "close": "Schließen",
        "actions": ("Installieren", "Erneut installieren", "Aktualisieren", "Reparieren"),
        "open": "Orvelle öffnen",
        "checking": "Wird geprüft \u2026", "progress": "Installationsfortschritt",
        "waiting": "Eine andere Paketverwaltung ist noch beschäftigt.",
        "was busy": "Eine andere Paketverwaltung war beschäftigt. Versuche es erneut, wenn sie "
                    "fertig ist.",
        "is installed": "Orvelle {} ist installiert.",
        "refused": "Die Systemfreigabe wurde nicht erteilt.",
        "fetches": r"^(\d+) Pakete? aus den Paketquellen des Systems, ([\d,]+) ([KMG]i?B|Byte) "
                   r"herunterzuladen$",
        "question": None,  # the German wording comes with the question itself
        "remove and install": None, "cancel": "Abbrechen",
        "remove": "Orvelle entfernen \u2026", "removed": "Orvelle wurde entfernt.",
        "remove question": "Orvelle {} entfernen?", "repair question": "Orvelle {} reparieren?",
        "remove button": "Entfernen", "repair button": "Reparieren",
    },
}


class DesktopError(Exception):
    pass


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def as_user(user, command):
    """command run as user (a name) with its groups, or as it is for None."""
    if user is None:
        return command
    return ["setpriv", f"--reuid={user}", f"--regid={pwd.getpwnam(user).pw_gid}",
            "--init-groups", *command]


class Session:
    """The processes a desktop session would provide, stopped in reverse order, each by its
    process id."""

    def __init__(self, work):
        self.work = work
        self.started = []
        self.framed = False
        self.env = dict(os.environ, XDG_RUNTIME_DIR=work)
        # Nothing of the caller's desktop may answer instead of the private buses.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def start(self, command, log, env=None, **options):
        with open(os.path.join(self.work, log), "wb") as out:
            process = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT,
                                       env=env or self.env, start_new_session=True, **options)
        self.started.append(process)
        return process

    def log(self, name):
        try:
            with open(os.path.join(self.work, name), errors="replace") as f:
                return f.read().strip()
        except OSError:
            return ""

    def stop_process(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process in self.started:
            self.started.remove(process)

    def stop(self):
        for process in reversed(list(self.started)):
            self.stop_process(process)

    def start_display(self, number=None, screen_folder=None, size=None):
        """An X server (scripts/virtual-display) on display number, or on the first free one from
        20 on, with a screen of size ("WIDTHxHEIGHT") when given; any local user's client may
        connect."""
        named = os.path.join(self.work, "display")
        command = [VIRTUAL_DISPLAY, named]
        if number is not None:
            command += ["--number", str(number)]
        if screen_folder:
            command += ["--screen-folder", screen_folder]
        if size:
            command += ["--size", size]
        helper = self.start(command, "xvfb.log")
        if not wait_for(lambda: os.path.exists(named) or helper.poll() is not None, 30) or \
                helper.poll() is not None:
            raise DesktopError(f"no virtual display could start: {self.log('xvfb.log')}")
        with open(named) as f:
            self.env["DISPLAY"] = f":{f.read().strip()}"

    def start_window_manager(self):
        """openbox, for window frames with a title bar, as on a desktop."""
        ready = os.path.join(self.work, "wm-ready")
        env = dict(self.env, XDG_CACHE_HOME=os.path.join(self.work, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        # Openbox runs the --startup command once it manages windows; a window mapped earlier
        # may stay without a frame.
        openbox = self.start(["openbox", "--sm-disable", "--startup", f"touch {ready}"],
                             "openbox.log", env)
        if not wait_for(lambda: os.path.exists(ready) or openbox.poll() is not None, 10) or \
                openbox.poll() is not None:
            raise DesktopError(f"openbox did not start: {self.log('openbox.log')}")
        self.framed = True

    def start_buses(self, user=None):
        """The session bus and the accessibility bus, both run as user (None: as this process)
        and both admitting root too, so that the installers of both users may be read."""
        address_file = os.path.join(self.work, "session-bus")
        configuration = ["--session"]
        if user is not None:
            # Root is admitted as on the accessibility bus: Qt finds that bus only through a
            # session bus it can use.
            configuration = [f"--config-file={os.path.join(self.work, 'session-bus.conf')}"]
            with open(configuration[0].split("=", 1)[1], "w") as f:
                f.write(SESSION_BUS_ADMITTING_ROOT)
        bus = self.start(as_user(user, ["dbus-daemon", *configuration, "--nofork",
                                        "--print-address=1"]), "session-bus")
        if not wait_for(lambda: os.path.getsize(address_file) > 0 or bus.poll() is not None, 10) \
                or bus.poll() is not None:
            raise DesktopError("the private session bus did not start")
        # Its complaints, if any, share the file.
        with open(address_file) as f:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = next(
                line.strip() for line in f if line.startswith("unix:"))

        # Asked of the bus itself: a call to org.a11y.Bus would start a second launcher through
        # bus activation, and one of the two would give up.
        query = as_user(user, ["dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"])

        def launched():
            answer = subprocess.run(query, env=self.env, capture_output=True, text=True)
            return "boolean true" in answer.stdout
        launcher = self.start(as_user(user, [BUS_LAUNCHER, "--launch-immediately"]),
                              "bus-launcher.log")
        if not wait_for(lambda: launcher.poll() is not None or launched(), 10) or \
                launcher.poll() is not None:
            raise DesktopError(f"the accessibility bus did not start (exit {launcher.poll()}): "
                               f"{self.log('bus-launcher.log')}")
        # pyatspi finds the buses through these when it is first imported; on a Wayland desktop
        # there is no X display, and the caller's must not name another accessibility bus.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            if name in self.env:
                os.environ[name] = self.env[name]
            else:
                os.environ.pop(name, None)

    # Windows, through the X server

    def x_query(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def shown(self, title):
        """The window called title is on screen, inside its frame when there is a window
        manager."""
        if "Map State: IsViewable" not in self.x_query(["xwininfo", "-name", title]):
            return False
        return not self.framed or " = " in self.x_query(
            ["xprop", "-name", title, "-notype", "_NET_FRAME_EXTENTS"])

    def capture(self, title, path):
        """Writes the window called title with its frame to path."""
        info = self.x_query(["xwininfo", "-name", title])
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines()
                      if ": " in line and line.startswith("  "))
        x, y = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
        width, height = int(fields["Width"]), int(fields["Height"])
        # The window manager's frame: left, right, top, bottom.
        extents = self.x_query(["xprop", "-name", title, "-notype", "_NET_FRAME_EXTENTS"])
        left = right = top = bottom = 0
        if " = " in extents:
            left, right, top, bottom = (int(v) for v in extents.split(" = ")[1].split(","))
        crop = f"{width + left + right}x{height + top + bottom}+{x - left}+{y - top}"
        subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path],
                       env=self.env, check=True)


# The dialog, over AT-SPI

def walk(node, depth=0):
    """Every accessible below node, depth first; a node that vanished meanwhile is left out."""
    yield node
    if depth > 40:
        return
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child, depth + 1)


@dataclasses.dataclass(frozen=True)
class Widget:
    name: str
    description: str
    showing: bool
    enabled: bool


@dataclasses.dataclass(frozen=True)
class Button(Widget):
    default: bool


@dataclasses.dataclass(frozen=True)
class Window:
    """One top-level window of the application as assistive tools read it."""
    name: str
    labels: tuple  # Widget each, in reading order
    buttons: tuple  # Button each
    progress: tuple  # (Widget, value) each

    @property
    def texts(self):
        return [label.name for label in self.labels]

    def row(self, label):
        """The form row called label: its value's Widget (its tooltip is the description), or
        None when there is no such row or it is hidden."""
        for caption, value in zip(self.labels, self.labels[1:]):
            if caption.name == label and caption.showing:
                return value
        return None

    def value(self, label):
        row = self.row(label)
        return row.name if row else None

    def has_label(self, text):
        """Hidden ones too: whether the window has such a label at all."""
        return any(label.name == text for label in self.labels)

    @property
    def status(self):
        """The status line: the last label in reading order."""
        return self.labels[-1].name if self.labels else None

    def button(self, *names):
        """The first shown button called one of names; None when there is none."""
        return next((b for b in self.buttons if b.name in names and b.showing), None)

    def progress_bar(self, name):
        """(shown, value) of the progress bar called name; None when there is none."""
        for bar, value in self.progress:
            if bar.name == name:
                return bar.showing, value
        return None


@dataclasses.dataclass(frozen=True)
class Application:
    name: str
    windows: tuple

    def window(self, title):
        return next((w for w in self.windows if w.name == title), None)


def read_widget(pyatspi, node, cls=Widget, **extra):
    states = node.getState()
    return cls(node.name or "", node.description or "", states.contains(pyatspi.STATE_SHOWING),
               states.contains(pyatspi.STATE_ENABLED), **extra)


def read_window(pyatspi, window):
    labels, buttons, progress = [], [], []
    for node in walk(window):
        try:
            role = node.getRole()
            if role == pyatspi.ROLE_LABEL:
                labels.append(read_widget(pyatspi, node))
            elif role == pyatspi.ROLE_PUSH_BUTTON:
                default = node.getState().contains(pyatspi.STATE_IS_DEFAULT)
                buttons.append(read_widget(pyatspi, node, Button, default=default))
            elif role == pyatspi.ROLE_PROGRESS_BAR:
                progress.append((read_widget(pyatspi, node), node.queryValue().currentValue))
        except Exception:
            continue  # gone meanwhile
    return Window(window.name or "", tuple(labels), tuple(buttons), tuple(progress))


def read_application(pyatspi, pid):
    """What the application of process pid shows, each top-level window on its own; None while
    it is not on the bus."""
    desktop = pyatspi.Registry.getDesktop(0)
    # Without an event loop here the cached tree would keep its first, partial state.
    desktop.clear_cache()
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
            app.clear_cache()
            windows = [app.getChildAtIndex(j) for j in range(app.childCount)]
            return Application(app.name or "", tuple(read_window(pyatspi, w) for w in windows
                                                     if w is not None))
        except Exception:
            continue
    return None


# What a screen reader must find in the dialog

def missing_parts(found, version, texts, fetches=False):
    """What assistive tools cannot read yet, as sentences; empty when all is there."""
    if found is None:
        return ["the application is not on the accessibility bus"]
    dialog = found.window(texts["window"])
    if dialog is None:
        return [f'no window "{texts["window"]}"']
    shown = {label: dialog.value(label)
             for label in (texts["package"], texts["installed"], texts["also"])}
    buttons = [button.name for button in dialog.buttons if button.showing]
    missing = []
    if "Orvelle" not in dialog.texts:
        missing.append('no label "Orvelle"')
    if shown[texts["package"]] != version:
        missing.append(f'no row "{texts["package"]}" with "{version}" (rows: {shown})')
    # The installed row holds a version or says that there is none.
    installed = shown[texts["installed"]] or ""
    if installed != texts["not installed"] and not installed[:1].isdigit():
        missing.append(f'no row "{texts["installed"]}" with a version or '
                       f'"{texts["not installed"]}" (rows: {shown})')
    if not any(action in buttons for action in texts["actions"]):
        missing.append("no button " + " or ".join(f'"{action}"' for action in texts["actions"]))
    if texts["close"] not in buttons:
        missing.append(f'no button "{texts["close"]}"')
    if fetches:
        row = dialog.row(texts["also"])
        also, names = (row.name, row.description) if row else ("", "")
        counted = re.match(texts["fetches"], also)
        if not counted or float(counted.group(2).replace(",", ".")) <= 0:
            missing.append(f'no row "{texts["also"]}" with packages and a size to download '
                           f'(it says "{also}")')
        elif len(names.split()) < int(counted.group(1)):
            missing.append(f'the tooltip of "{texts["also"]}" names fewer packages than '
                           f'{counted.group(1)}: "{names}"')
    return missing


def seen(found):
    """What was read, for messages."""
    lines = []
    for window in found.windows if found else ():
        lines.append(f'  window "{window.name}": labels {window.texts}, '
                     f'buttons {[button.name for button in window.buttons]}')
    return "\n".join(lines)
