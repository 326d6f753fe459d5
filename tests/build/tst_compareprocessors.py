#!/usr/bin/env python3
"""compare-processors, given a drawing that depends on the processor (processor-fixture writes
CPUID into each picture), fails: it names each emulated model and the first picture of the jobs,
and not this processor's own run, whose bytes are the build's.

    tst_compareprocessors.py COMPARE FIXTURE ART-DIR JOB... --pack COMMAND...

takes the jobs and the packing command of build_processors; the "build" here is the fixture's,
drawn and packed natively into a scratch folder.
"""

import os
import subprocess
import sys
import tempfile

compare, fixture, art_dir = sys.argv[1:4]
split = sys.argv.index("--pack")
jobs, pack = sys.argv[4:split], sys.argv[split + 1:]
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as scratch:
    built = {"ART_DIR": os.path.join(scratch, "art"), "STAGING": os.path.join(scratch, "root"),
             "OUTPUT": os.path.join(scratch, "orvelle.deb")}
    own_jobs = [job.replace(art_dir, built["ART_DIR"]) for job in jobs]
    own_pack = [next((f"-D{name}={value}" for name, value in built.items()
                      if argument.startswith(f"-D{name}=")), argument) for argument in pack]
    subprocess.run([fixture] + own_jobs, check=True)
    subprocess.run(own_pack, check=True, stdout=subprocess.DEVNULL)

    run = subprocess.run([compare, os.path.join(scratch, "work"), built["ART_DIR"], fixture]
                         + own_jobs + ["--pack"] + own_pack, capture_output=True, text=True)
    first = os.path.join("art", os.path.relpath(own_jobs[1].rsplit(":", 1)[1], built["ART_DIR"]))
    expect(run.returncode == 1, f"exit {run.returncode}: {run.stdout}{run.stderr}")
    for model in ["Nehalem", "Haswell"]:
        expect(f"{model} differs from the build, first in {first} " in run.stderr,
               f"{model} and {first} not named: {run.stderr}")
    expect("native differs" not in run.stderr, f"this processor's run named: {run.stderr}")
    expect(run.stdout.count("orvelle.deb") == 3, f"not every package's SHA-256: {run.stdout}")

for failure in failures:
    print(f"FAIL: {failure}", file=sys.stderr)
sys.exit(1 if failures else 0)
