"""check-release-file passes an executable a stock desktop starts, naming the Qt version its
prefix carries, and names each fault of one that needs Qt's shared library and a too new glibc
symbol."""

import subprocess
import sys

checker, stock, too_much = sys.argv[1:4]
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


passed = subprocess.run([checker, stock], capture_output=True, text=True)
expect(passed.returncode == 0, f"stock fixture rejected: {passed.stderr}")
expect("symbol versions up to GLIBC_2." in passed.stdout, f"no versions named: {passed.stdout}")
expect("it carries Qt 6.8.2+dfsg-9+deb13u2\n" in passed.stdout, f"no Qt named: {passed.stdout}")

failed = subprocess.run([checker, too_much], capture_output=True, text=True)
expect(failed.returncode == 1, f"exit {failed.returncode} for the fixture that needs too much")
expect("libQt6Core.so.6" in failed.stderr, f"Qt library not named: {failed.stderr}")
expect("arc4random (GLIBC_2.36)" in failed.stderr, f"symbol not named: {failed.stderr}")
expect("libc.so.6" not in failed.stderr.split("may not have:")[-1].split("\n")[0],
       f"an allowed library named: {failed.stderr}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
