"""Shared pieces of the benchmark drivers: locating the builds, the fake package service, timing
an installer's start, medians and the result tables."""

import os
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


def build(bench_build):
    """Builds the bench programs and the installer they measure; returns where each one is."""
    subprocess.run([os.path.join(BENCH_DIR, "build"), bench_build], check=True)
    with open(os.path.join(bench_build, "bench-paths.txt"), encoding="utf-8") as listing:
        return dict(line.rstrip("\n").split("=", 1) for line in listing if "=" in line)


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


READ_TIMEOUT = 30


def read_line(stream, what):
    ready, _, _ = select.select([stream], [], [], READ_TIMEOUT)
    if not ready:
        sys.exit(f"no answer from {what} within {READ_TIMEOUT} s")
    line = stream.readline()
    if not line:
        sys.exit(f"{what} ended without an answer")
    return line.split()


def start_private_bus():
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stderr=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, text=True)
    return bus, read_line(bus.stdout, "dbus-daemon")[0]


def run_installer(installer, version, environment, service):
    """Milliseconds from start to the CreateTransaction call, and VmHWM (kB) at that moment."""
    start = time.monotonic_ns()
    process = subprocess.Popen([installer, "--update-to", version], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _, arrival, pid, peak = read_line(service.stdout, "the fake package service")
        if int(pid) != process.pid:
            sys.exit(f"CreateTransaction came from pid {pid}, not from the installer {process.pid}")
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait()
    return (int(arrival) - start) / 1e6, int(peak)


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
