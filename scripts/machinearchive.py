#!/usr/bin/env python3
"""The Debian archive this machine installs its own packages from, as its apt sources name it.

    machinearchive.py FILE

writes its address into FILE. scripts/debian-root imports machine_archive(); scripts/static-qt
runs this inside the build root. No address is written down anywhere in the project: apt is asked.
"""

import subprocess
import sys


def machine_archive():
    """The address of the archive that holds this machine's release, component main."""
    with open("/etc/os-release") as release:
        fields = dict(line.rstrip("\n").split("=", 1) for line in release if "=" in line)
    suite = fields.get("VERSION_CODENAME", "").strip('"')
    found = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(REPO_URI)", f"Release: {suite}",
         "Target-Of: deb", "Identifier: Packages", "Component: main"],
        check=True, capture_output=True, text=True).stdout.split()
    if not found:
        raise RuntimeError(f"apt names no archive for {suite} main on this machine")
    return found[0]


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: machinearchive.py FILE")
    try:
        address = machine_archive()
    except RuntimeError as error:
        sys.exit(f"machinearchive: {error}")
    with open(sys.argv[1], "w") as out:
        out.write(address + "\n")
