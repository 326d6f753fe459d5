"""Shared pieces of the benchmark drivers: locating the builds, the fake package service, timing
an installer's start, watching PackageKit on the system bus, medians and the result tables."""

import collections
import os
import pty
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)

sys.path.insert(0, os.path.join(ROOT, "scripts"))
# Taken by every bench that reads or changes the package database, for the whole run.
from databaselock import hold as hold_database  # noqa: E402,F401


def build(bench_build):
    """Builds the bench programs and the installer they measure; returns where each one is."""
    subprocess.run([os.path.join(BENCH_DIR, "build"), bench_build], check=True)
    with open(os.path.join(bench_build, "bench-paths.txt"), encoding="utf-8") as listing:
        return dict(line.rstrip("\n").split("=", 1) for line in listing if "=" in line)


def installer_names(given, default):
    """The installers to measure, by a short name each: the `given` files (the file name, with its
    folder where two share one), or else the bench build's `default` as "orvelle-setup"."""
    if not given:
        return {"orvelle-setup": default}
    names = {}
    for path in given:
        short = os.path.basename(path)
        if sum(os.path.basename(other) == short for other in given) > 1:
            short = os.path.join(os.path.basename(os.path.dirname(os.path.abspath(path))), short)
        if short in names:
            sys.exit(f"two installers are both called {short}")
        names[short] = path
    return names


def installed_state():
    """dpkg's status word for the orvelle package, or 'not-installed'."""
    result = subprocess.run(
        ["dpkg-query", "-W", "-f=${db:Status-Status}", "orvelle"],
        capture_output=True, text=True, check=False)
    return result.stdout.strip() if result.returncode == 0 else "not-installed"


def summary(values):
    return statistics.median(values), min(values), max(values)


def print_table(title, unit, rows, references, decimals=1):
    """rows: list of (name, values). One ratio column per reference row, comparing medians."""
    print(f"\n{title} ({unit})")
    width = max(len(name) for name, _ in rows)
    medians = {name: statistics.median(values) for name, values in rows}
    ratio_heads = "".join(f"  {'/ ' + reference:>{max(9, len(reference) + 2)}}"
                          for reference in references)
    print(f"  {'':{width}}  {'median':>9}  {'min':>9}  {'max':>9}  {'runs':>4}{ratio_heads}")
    for name, values in rows:
        median, low, high = summary(values)
        ratios = "".join(f"  {median / medians[reference]:>{max(9, len(reference) + 2)}.2f}"
                         for reference in references)
        print(f"  {name:{width}}  {median:9.{decimals}f}  {low:9.{decimals}f}  {high:9.{decimals}f}"
              f"  {len(values):4d}{ratios}")


def reading_terminal(pid):
    """Whether the process waits in a read of its terminal: /proc/<pid>/syscall starts with the
    number of read (0 on x86-64) and a descriptor that is its terminal, as its standard input or
    as /dev/tty (pkcon reads a descriptor of its own, not 0)."""
    try:
        with open(f"/proc/{pid}/syscall", encoding="ascii") as syscall:
            fields = syscall.read().split()
        if fields[:1] != ["0"] or len(fields) < 2:
            return False
        descriptor = int(fields[1], 16)
        return os.readlink(f"/proc/{pid}/fd/{descriptor}") in ("/dev/tty",
                                                                os.readlink(f"/proc/{pid}/fd/0"))
    except (OSError, ValueError):
        return False


def timed_answering(command, environment, prompt, timeout):
    """Runs a command that asks its question on a terminal (a pty) and answers "y" once the
    `prompt` is out and the command reads: seconds from start to exit, and the wall-clock start
    and end. Its terminal output is kept for a failure's message."""
    output = bytearray()
    answered = False
    wall = time.time()
    start = time.monotonic_ns()
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.execvpe(command[0], command, environment)
        finally:
            os._exit(127)
    deadline = time.monotonic() + timeout
    code = None
    while code is None and time.monotonic() < deadline:
        # Output wakes this at once; once asked, the read is looked for every millisecond.
        ready, _, _ = select.select([terminal], [], [], 0.001 if prompt in output else 0.05)
        if ready:
            try:
                output += os.read(terminal, 65536)
            except OSError:  # the command has closed its side: it is ending
                pass
        if not answered and prompt in output and reading_terminal(pid):
            os.write(terminal, b"y\n")
            answered = True
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            code = os.waitstatus_to_exitcode(status)
    elapsed = (time.monotonic_ns() - start) / 1e9
    os.close(terminal)
    if code is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        code = "timeout"
    if code != 0 or not answered:
        text = output.decode(errors="replace").strip()[-2000:]
        sys.exit(f"{' '.join(command)} failed ({code}, {'' if answered else 'not '}answered): "
                 f"{text}")
    return elapsed, wall, wall + elapsed


READ_TIMEOUT = 30


def read_line(stream, what):
    ready, _, _ = select.select([stream], [], [], READ_TIMEOUT)
    if not ready:
        sys.exit(f"no answer from {what} within {READ_TIMEOUT} s")
    line = stream.readline()
    if not line:
        sys.exit(f"{what} ended without an answer")
    return (line.decode() if isinstance(line, bytes) else line).split()


def start_private_bus():
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stderr=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, text=True)
    return bus, read_line(bus.stdout, "dbus-daemon")[0]


def start_display():
    """A virtual X display (scripts/virtual-display), no window manager; returns the process that
    holds it and the display's name."""
    with tempfile.TemporaryDirectory(prefix="bench-display-") as work:
        named = os.path.join(work, "display")
        server = subprocess.Popen([os.path.join(ROOT, "scripts", "virtual-display"), named],
                                  stderr=subprocess.DEVNULL)
        while not os.path.exists(named):
            if server.poll() is not None:
                sys.exit("Xvfb did not start")
            time.sleep(0.05)
        with open(named) as f:
            return server, f":{f.read().strip()}"


def start_wayland_display():
    """A virtual Wayland display (scripts/virtual-wayland: headless weston, scale 1, whose shell
    draws no window frames) in a runtime folder of its own; returns the process that holds it and the
    settings that lead a client there (XDG_RUNTIME_DIR, WAYLAND_DISPLAY). The folder goes with
    stop_wayland_display."""
    runtime = tempfile.mkdtemp(prefix="bench-wayland-")
    named = os.path.join(runtime, "display")
    server = subprocess.Popen([os.path.join(ROOT, "scripts", "virtual-wayland"), runtime, named],
                              stderr=subprocess.DEVNULL)
    while not os.path.exists(named):
        if server.poll() is not None:
            shutil.rmtree(runtime, ignore_errors=True)
            sys.exit("weston did not start")
        time.sleep(0.05)
    with open(named) as f:
        return server, {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": f.read().strip()}


def stop_wayland_display(server, settings):
    server.terminate()
    server.wait()
    shutil.rmtree(settings["XDG_RUNTIME_DIR"], ignore_errors=True)


# A request as libwayland logs it with WAYLAND_DEBUG=client (wl_closure_print): "[ms.µs]", in
# wayland 1.23 the queue's name in braces, "->", the object (@ before 1.23, # since) and its
# arguments.
WAYLAND_REQUEST = re.compile(r"^\[\s*(\d+)\.(\d{3})\]\s+(?:\{[^}]*\}\s+)?-> "
                             r"(\w+)[@#](\d+)\.(\w+)\((.*)\)$")


def first_toplevel_commit(lines):
    """The timestamp (µs, as logged) of the first commit of a buffer to a top-level surface: the
    first wl_surface.commit after a wl_surface.attach of a buffer to a surface that was made an
    xdg_surface. None while there is none."""
    toplevels, attached = set(), set()
    for line in lines:
        request = WAYLAND_REQUEST.match(line)
        if not request:
            continue
        milliseconds, microseconds, interface, number, name, arguments = request.groups()
        if interface == "xdg_wm_base" and name == "get_xdg_surface":
            surface = re.search(r"wl_surface[@#](\d+)", arguments)
            if surface:
                toplevels.add(surface.group(1))
        elif interface == "wl_surface" and number in toplevels:
            if name == "attach" and not arguments.startswith("nil"):
                attached.add(number)
            elif name == "commit" and number in attached:
                return int(milliseconds) * 1000 + int(microseconds)
    return None


def wayland_log_monotonic_ns(stamp):
    """A WAYLAND_DEBUG timestamp as CLOCK_MONOTONIC nanoseconds. libwayland (1.21 here, 1.23 in
    the static Qt's prefix) stamps each line with CLOCK_REALTIME in microseconds, kept in 32 bits
    (it wraps every 71.6 minutes): taken back from the realtime clock now, then moved by the
    clocks' difference, read side by side."""
    realtime = time.clock_gettime_ns(time.CLOCK_REALTIME)
    monotonic = time.monotonic_ns()
    now = realtime // 1000
    return (now - ((now - stamp) & 0xffffffff)) * 1000 - (realtime - monotonic)


class WaylandCommits:
    """The first drawing of a Wayland client's window: when it hands its top-level surface its
    first buffer (the commit after the attach), from the client's own log of the requests it
    sends (WAYLAND_DEBUG=client, its standard error into a file of its own in `folder`). Other
    clients cannot learn it from the compositor, as bench-xwatch learns it on X through DAMAGE."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "wayland-requests.log")

    def settings(self):
        return {"WAYLAND_DEBUG": "client"}

    def output(self):
        return open(self.path, "w")

    def first_drawing(self, pid, start):
        """Milliseconds from `start` until the client logged its first drawing."""
        deadline = time.monotonic() + READ_TIMEOUT
        while time.monotonic() < deadline:
            with open(self.path, errors="replace") as log:
                stamp = first_toplevel_commit(log)
            if stamp is not None:
                return (wayland_log_monotonic_ns(stamp) - start) / 1e6
            time.sleep(0.005)
        sys.exit(f"process {pid} drew nothing into a top-level surface within {READ_TIMEOUT} s")


def start_window_watch(xwatch, display):
    """bench-xwatch on `display`: it reports when windows are mapped and first drawn. Its
    output is read unbuffered: a line read ahead into a buffer would hide from select."""
    watch = subprocess.Popen([xwatch], env=dict(os.environ, DISPLAY=display),
                             stdout=subprocess.PIPE, bufsize=0)
    read_line(watch.stdout, "bench-xwatch")
    return watch


def window_times(watch, pid, start):
    """Milliseconds from `start` until the window of process `pid` was mapped and first drawn."""
    times = {}
    while len(times) < 2:
        event, arrival, _, owner = read_line(watch.stdout, f"bench-xwatch (window of {pid})")
        if int(owner) == pid:
            times[event] = (int(arrival) - start) / 1e6
    return times["mapped"], times["painted"]


def run_timed(command, environment, service=None, watch=None):
    """Starts `command` and ends it once it is ready (and, with `watch`, its window is drawn).

    Ready is the first CreateTransaction call noted by the fake package `service` (the installer:
    its preview's), or without one the line "ready <ns> <VmHWM kB>" that the program prints itself
    (the floor). `watch` is bench-xwatch's process (on X) or WaylandCommits (on Wayland).
    Returns milliseconds from the start (ready, and with `watch` drawn, on X mapped too) and the
    VmHWM in kB at ready (peak)."""
    wayland = isinstance(watch, WaylandCommits)
    stderr = watch.output() if wayland else subprocess.DEVNULL
    start = time.monotonic_ns()
    process = subprocess.Popen(command, env=dict(environment, **watch.settings()) if wayland
                               else environment, stderr=stderr,
                               stdout=subprocess.DEVNULL if service else subprocess.PIPE,
                               text=True)
    if wayland:
        stderr.close()
    try:
        if service:
            while True:
                _, arrival, pid, peak = read_line(service.stdout, "the fake package service")
                if int(pid) == process.pid:
                    break
                # A self-update goes on to its install once its preview failed: a second request
                # of a run already ended may come late, and is no answer for this run.
                if os.path.exists(f"/proc/{pid}"):
                    sys.exit(f"CreateTransaction came from pid {pid}, not from {process.pid}")
        else:
            _, arrival, peak = read_line(process.stdout, command[0])
        result = {"ready": (int(arrival) - start) / 1e6, "peak": int(peak)}
        if wayland:
            result["drawn"] = watch.first_drawing(process.pid, start)
        elif watch:
            result["mapped"], result["drawn"] = window_times(watch, process.pid, start)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()
        if process.stdout:
            process.stdout.close()
    return result


# One program to start: its name, its command, whether it is ready through the service, and, when
# it runs elsewhere than the others, an environment and a watch of its own.
Start = collections.namedtuple("Start", "name command through_service environment watch",
                               defaults=(None, None))


def measure_starts(candidates, runs, environment, service, watch=None):
    """candidates: Start's fields each (environment and watch default to these). They take turns
    for `runs` rounds after one unmeasured round (page cache, font cache). Returns, for each name,
    the lists of run_timed's figures."""
    candidates = [Start(*candidate) for candidate in candidates]
    results = {candidate.name: {} for candidate in candidates}
    for round_index in range(runs + 1):
        shift = round_index % len(candidates)
        for name, command, through_service, own_environment, own_watch in \
                candidates[shift:] + candidates[:shift]:
            result = run_timed(command, own_environment or environment,
                               service if through_service else None, own_watch or watch)
            if round_index:
                for key, value in result.items():
                    results[name].setdefault(key, []).append(value)
    return results


def print_side_by_side(title, columns, rows, ratios):
    """columns: (heading, key) each; rows: (name, {key: values}) each; ratios: (name, reference)
    each. Every cell is a median with its min and max; then one line per ratio of medians."""
    print(f"\n{title}")
    width = max([len(name) for name, _ in rows] +
                [len(f"{name} / {reference}") for name, reference in ratios])
    cells = {name: {key: "{:.1f} [{:.1f}-{:.1f}]".format(*summary(values[key]))
                    for _, key in columns} for name, values in rows}
    cell_width = max(max(len(cell) for row in cells.values() for cell in row.values()),
                     max(len(heading) for heading, _ in columns))
    print(f"  {'':{width}}" + "".join(f"  {heading:>{cell_width}}" for heading, _ in columns))
    for name, _ in rows:
        print(f"  {name:{width}}" + "".join(f"  {cells[name][key]:>{cell_width}}"
                                           for _, key in columns))
    medians = {name: {key: statistics.median(values[key]) for _, key in columns}
               for name, values in rows}
    for name, reference in ratios:
        print(f"  {name + ' / ' + reference:{width}}" + "".join(
            f"  {medians[name][key] / medians[reference][key]:>{cell_width}.2f}"
            for _, key in columns))


def start_fake_service(**settings):
    """A private bus with fake_packagekit.py on it, and the environment that leads an installer
    there (plus `settings`). Returns bus, service, environment and a scratch folder."""
    bus, address = start_private_bus()
    scratch = tempfile.mkdtemp(prefix="orvelle-bench-")
    environment = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address,
                       TMPDIR=scratch,  # the installer's temporary directory, left by the kill
                       **settings)
    service = subprocess.Popen(["/usr/bin/python3", os.path.join(BENCH_DIR, "fake_packagekit.py")],
                               env=environment, stdout=subprocess.PIPE, text=True)
    read_line(service.stdout, "the fake package service")
    return bus, service, environment, scratch


def stop_fake_service(bus, service, scratch):
    service.terminate()
    service.wait()
    bus.terminate()
    bus.wait()
    shutil.rmtree(scratch, ignore_errors=True)


TRANSACTION = "org.freedesktop.PackageKit.Transaction"
FLAG_SIMULATE = 1 << 2

# One message as dbus-monitor prints it: its kind ("method call", "signal"), wall-clock time,
# sender, object path, member, and the lines of its arguments.
BusMessage = collections.namedtuple("BusMessage", "kind time sender path member arguments")
HEADER = re.compile(r"^(method call|signal) time=(\S+) sender=(\S+) -> destination=.* "
                    r"path=([^;]*); interface=[^;]*; member=(\S+)$")


def start_bus_monitor(output, calls):
    """dbus-monitor on the system bus for the method `calls` (member names; CreateTransaction on
    PackageKit's root object, the others on transactions) and the transactions' Finished signals,
    into the file `output`, in its full form: each message's time and its arguments."""
    rules = [f"type='method_call',interface='{TRANSACTION}',member='{member}'"
             if member != "CreateTransaction" else
             "type='method_call',interface='org.freedesktop.PackageKit',member='CreateTransaction'"
             for member in calls]
    rules.append(f"type='signal',interface='{TRANSACTION}',member='Finished'")
    monitor = subprocess.Popen(["dbus-monitor", "--system", *rules], stdout=output,
                               stderr=subprocess.DEVNULL)
    # It writes its own NameAcquired first, once it listens.
    for _ in range(100):
        output.flush()
        if os.path.getsize(output.name) > 0:
            return monitor
        time.sleep(0.05)
    sys.exit("dbus-monitor did not start")


def bus_messages(path, offset=0):
    """The method calls and signals in a dbus-monitor file from byte `offset` on, as BusMessage,
    in order."""
    messages = []
    with open(path, encoding="utf-8", errors="replace") as listing:
        listing.seek(offset)
        for line in listing:
            header = HEADER.match(line.rstrip("\n"))
            if header:
                kind, wall, sender, where, member = header.groups()
                messages.append(BusMessage(kind, float(wall), sender, where, member, []))
            elif messages and line.startswith(" "):
                messages[-1].arguments.append(line.strip())
    return messages


def transaction_flags(call):
    """The flags of a transaction call (its first argument, "uint64 N"), or None."""
    if call.arguments and call.arguments[0].startswith("uint64 "):
        return int(call.arguments[0].split()[1])
    return None


def finished_time(messages, call):
    """Wall-clock time of the Finished signal of `call`'s transaction, or None."""
    return next((message.time for message in messages
                 if message.kind == "signal" and message.member == "Finished"
                 and message.path == call.path and message.time >= call.time), None)
