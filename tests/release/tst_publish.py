#!/usr/bin/env python3
"""scripts/publish on a small file, with a throw-away key in a private keyring: the sum and the
signature it leaves check out with `sha256sum -c` and `gpg --verify` and fail for a changed file;
an unknown key and a key that signs nothing leave no file; without --sign gpg is never run."""

import os
import subprocess
import sys
import tempfile

publish = sys.argv[1]
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def run(*command, cwd=None, env=None):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)


with tempfile.TemporaryDirectory(prefix="publish-test-") as scratch:
    keyring = os.path.join(scratch, "gnupg")
    os.mkdir(keyring, 0o700)
    env = dict(os.environ, GNUPGHOME=keyring)
    # A primary key that certifies only, with a signing subkey: the signature names the subkey.
    made = run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
               "Vendor <vendor@example.org>", "ed25519", "cert", "never", env=env)
    fingerprint = next(line.split(":")[9] for line in run(
        "gpg", "--with-colons", "--list-keys", "vendor@example.org", env=env).stdout.splitlines()
        if line.startswith("fpr:"))
    run("gpg", "--batch", "--passphrase", "", "--quick-add-key", fingerprint, "ed25519", "sign",
        env=env)
    expect(made.returncode == 0, f"no throw-away key: {made.stderr}")
    # A key that may only certify: gpg has nothing to sign a file with.
    run("gpg", "--batch", "--passphrase", "", "--quick-gen-key",
        "Certifies <certifies@example.org>", "ed25519", "cert", "never", env=env)

    payload = os.path.join(scratch, "orvelle-setup.built")
    with open(payload, "wb") as file:
        file.write(b"\x7fELF" + os.urandom(4096))
    dist = os.path.join(scratch, "dist")
    names = ["orvelle-setup", "orvelle-setup.sha256", "orvelle-setup.asc"]

    def left():
        return sorted(os.listdir(dist)) if os.path.isdir(dist) else []

    # Signed: three files that check out where they lie, and fail once the file changes.
    signed = run(publish, "--sign", "vendor@example.org", payload, dist, "orvelle-setup", env=env)
    expect(signed.returncode == 0, f"publish --sign failed: {signed.stderr}")
    expect(left() == sorted(names), f"signed: dist holds {left()}")
    if signed.returncode == 0:
        expect(open(os.path.join(dist, "orvelle-setup"), "rb").read() ==
               open(payload, "rb").read(), "dist/orvelle-setup is not the file given")
        expect(open(os.path.join(dist, "orvelle-setup.asc")).read().startswith(
            "-----BEGIN PGP SIGNATURE-----"), "the signature is not ASCII-armoured")
        expect(run("sha256sum", "-c", "orvelle-setup.sha256", cwd=dist).returncode == 0,
               "sha256sum -c fails in dist")
        verified = run("gpg", "--verify", "orvelle-setup.asc", "orvelle-setup", cwd=dist, env=env)
        expect(verified.returncode == 0, f"gpg --verify fails: {verified.stderr}")
        with open(os.path.join(dist, "orvelle-setup"), "r+b") as file:
            file.seek(100)
            file.write(b"\0\1")
        expect(run("sha256sum", "-c", "orvelle-setup.sha256", cwd=dist).returncode != 0,
               "sha256sum -c passes a changed file")
        expect(run("gpg", "--verify", "orvelle-setup.asc", "orvelle-setup", cwd=dist,
                   env=env).returncode != 0, "gpg --verify passes a changed file")

    # Keys that cannot sign: a clear error naming the key, and nothing left, not even the file
    # that was there before.
    for key, sentence in (("nobody@example.org", "no secret key nobody@example.org"),
                          ("certifies@example.org", "signing")):
        refused = run(publish, "--sign", key, payload, dist, "orvelle-setup", env=env)
        expect(refused.returncode == 1, f"{key}: exit {refused.returncode}")
        expect(sentence in refused.stderr and "nothing was put into" in refused.stderr,
               f"{key}: unclear error: {refused.stderr}")
        expect(left() == [], f"{key}: dist holds {left()}")

    # Unsigned: the file and its sum, no signature (an earlier one would not match), and gpg
    # never ran: its private home stays empty.
    with open(os.path.join(dist, "orvelle-setup.asc"), "w") as stale:
        stale.write("an earlier signature")
    untouched = os.path.join(scratch, "untouched-gnupg")
    os.mkdir(untouched, 0o700)
    unsigned = run(publish, payload, dist, "orvelle-setup", env=dict(env, GNUPGHOME=untouched))
    expect(unsigned.returncode == 0, f"publish failed: {unsigned.stderr}")
    expect(left() == sorted(names[:2]), f"unsigned: dist holds {left()}")
    expect(os.listdir(untouched) == [], f"gpg ran without --sign: {os.listdir(untouched)}")
    expect(run("sha256sum", "-c", "orvelle-setup.sha256", cwd=dist).returncode == 0,
           "sha256sum -c fails in dist (unsigned)")

    # A file that cannot be read leaves nothing either.
    missing = run(publish, os.path.join(scratch, "absent"), dist, "orvelle-setup", env=env)
    expect(missing.returncode == 1 and left() == [], f"absent file: exit {missing.returncode}, "
           f"dist holds {left()}")
    # The agent gpg started for the private keyring ends with it.
    run("gpgconf", "--kill", "gpg-agent", env=env)

for failure in failures:
    print("FAIL:", failure)
print(f"{'FAILED' if failures else 'passed'}: scripts/publish")
sys.exit(1 if failures else 0)
