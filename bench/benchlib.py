"""Shared pieces of the benchmark drivers: locating the builds, medians and the result tables."""

import os
import statistics
import subprocess
import sys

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
