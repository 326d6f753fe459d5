"""compare-builds passes a file compared with a copy of itself, and for two different executables
names the sections whose contents differ and the first offset, and fails."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

compare, stock, too_much = sys.argv[1:4]
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as scratch:
    copy = os.path.join(scratch, "copy-of-stock")
    shutil.copy(stock, copy)
    same = subprocess.run([compare, stock, copy], capture_output=True, text=True)
    expect(same.returncode == 0, f"a copy differs: {same.stderr}")
    digest = hashlib.sha256(open(stock, "rb").read()).hexdigest()
    expect(same.stdout.count(digest) == 2, f"not both SHA-256 values printed: {same.stdout}")

    # One byte of the code changed: .text is named, and the offset of that byte.
    text = subprocess.run(["readelf", "-S", "-W", stock], capture_output=True, text=True).stdout
    offset = next(int(line.split()[4], 16) for line in text.splitlines() if " .text " in line)
    with open(copy, "r+b") as changed:
        changed.seek(offset + 1)
        byte = changed.read(1)
        changed.seek(offset + 1)
        changed.write(bytes([byte[0] ^ 0xff]))
    one_byte = subprocess.run([compare, stock, copy], capture_output=True, text=True)
    expect(one_byte.returncode == 1, f"exit {one_byte.returncode} for a changed byte")
    expect("section .text differs" in one_byte.stderr, f".text not named: {one_byte.stderr}")
    expect(f"offset {offset + 1:#x}: 1 bytes differ, in .text" in one_byte.stderr,
           f"offset not named: {one_byte.stderr}")
    expect(".rodata" not in one_byte.stderr, f"an equal section named: {one_byte.stderr}")

other = subprocess.run([compare, stock, too_much], capture_output=True, text=True)
expect(other.returncode == 1, f"exit {other.returncode} for different executables")
expect("section .dynamic differs" in other.stderr, f".dynamic not named: {other.stderr}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
