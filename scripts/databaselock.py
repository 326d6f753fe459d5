"""The lock that every program of the project takes around its use of this machine's package
database and PackageKit: the system test tiers, the benches, scripts/screenshot-attempts, and
people by hand with `flock /run/lock/orvelle-dpkg.lock COMMAND`."""

import fcntl
import os
import sys

PATH = "/run/lock/orvelle-dpkg.lock"


def hold(who, path=PATH):
    """Takes the lock, waiting while another program holds it, and returns its descriptor (held
    until closed, or until the process ends). The descriptor is not inherited, so a daemon that
    the holder starts (a system bus) does not keep the lock."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Read-only, as flock(1) opens it: whoever made the file, everyone can lock it.
    descriptor = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print(f"{who}: waiting for {path}", file=sys.stderr, flush=True)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
    return descriptor
