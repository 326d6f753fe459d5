#!/usr/bin/env python3
"""Writes Debian packages whose data archives hold what tar readers get wrong, each in another
tar format, into the folder given as the first argument: names and link targets longer than 100
bytes, both at once, hard links, a name that is not UTF-8, a sparse file; as dpkg-deb --build
writes them (and a plain package without such names), as GNU tar writes GNU, pax and ustar archives, and GNU records crafted here (the
long link before or after the long name, a GNU header with access and change times)."""
import io
import os
import subprocess
import sys
import tarfile

LONG_DIR = "usr/share/orvelle-tar/" + "d" * 60 + "/" + "e" * 50
LONG_FILE = LONG_DIR + "/file-with-a-long-name"
CONTROL = b"""Package: orvelle-tar
Version: 1.0
Architecture: all
Maintainer: Orvelle Tests <tests@example.org>
Description: tar reader test package
"""


def write(path, content, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(content)
    os.chmod(path, mode)


def make_tree(root, ustar_only=False, plain=False):
    """The payload; ustar cannot hold a link target longer than 100 bytes or a name that does
    not split into a 155-byte prefix and a 100-byte name. A plain one has no long or Latin-1
    names."""
    write(f"{root}/etc/orvelle-tar.conf", b"# configuration\n")
    write(f"{root}/usr/bin/orvelle-tar", b"#!/bin/sh\nexit 0\n", 0o755)
    if not plain:
        write(f"{root}/{LONG_FILE}", b"long-named content\n" * 40)
    os.link(f"{root}/usr/bin/orvelle-tar", f"{root}/usr/bin/orvelle-tar-again")
    os.symlink("orvelle-tar", f"{root}/usr/bin/orvelle-tar-link")
    os.makedirs(f"{root}/usr/share/orvelle-tar/empty-folder")
    if plain:
        write(f"{root}/usr/share/orvelle-tar/data", b"data\n" * 100)
        return
    # A name in Latin-1: not UTF-8.
    write(os.fsencode(f"{root}/usr/share/orvelle-tar/") + b"caf\xe9", b"Latin-1 name\n")
    if ustar_only:
        return
    os.symlink("/" + LONG_FILE, f"{root}/usr/share/orvelle-tar/link-to-a-long-target")
    os.symlink("/" + LONG_FILE, f"{root}/{LONG_DIR}/link-with-a-long-name-and-target")
    os.link(f"{root}/{LONG_FILE}", f"{root}/{LONG_DIR}/hard-link-with-a-long-name-and-target")


def ar_member(name, content):
    header = f"{name:<16}{0:<12}{0:<6}{0:<6}{0o100644:<8o}{len(content):<10}`\n".encode()
    return header + content + (b"\n" if len(content) % 2 else b"")


def control_tar():
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, content in [("./control", CONTROL), ("./conffiles", b"/etc/orvelle-tar.conf\n")]:
            info = tarfile.TarInfo(name)
            info.size = len(content)
            archive.addfile(info, io.BytesIO(content))
    return buffer.getvalue()


def write_deb(path, data):
    with open(path, "wb") as file:
        file.write(b"!<arch>\n" + ar_member("debian-binary", b"2.0\n") +
                   ar_member("control.tar", control_tar()) + ar_member("data.tar", data))


def gnu_tar(tree, form, *extra):
    return subprocess.run(["tar", f"--format={form}", "--owner=0", "--group=0", *extra, "-cf",
                           "-", "-C", tree, "."], check=True, stdout=subprocess.PIPE).stdout


def blocks(header_bytes):
    return [header_bytes[i:i + 512] for i in range(0, len(header_bytes), 512)]


def with_checksum(block):
    block = bytearray(block)
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def crafted(tree, change):
    """A GNU archive of the tree written member by member, each header changed by change."""
    out = io.BytesIO()
    paths = [tree]
    for folder, folders, files in os.walk(tree):
        folders.sort()
        paths += [os.path.join(folder, name) for name in sorted(folders + files)]
    seen = {}
    writer = tarfile.open(fileobj=io.BytesIO(), mode="w", format=tarfile.GNU_FORMAT,
                          encoding="utf-8", errors="surrogateescape")
    for path in paths:
        name = "./" + os.path.relpath(path, tree) if path != tree else "."
        info = writer.gettarinfo(path, arcname=name)
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        status = os.lstat(path)
        if info.isreg() and status.st_nlink > 1:
            key = (status.st_dev, status.st_ino)
            if key in seen:
                info.type, info.linkname, info.size = tarfile.LNKTYPE, seen[key], 0
            else:
                seen[key] = name
        header = info.tobuf(tarfile.GNU_FORMAT, "utf-8", "surrogateescape")
        out.write(change(blocks(header)))
        if info.isreg():
            with open(path, "rb") as file:
                content = file.read()
            out.write(content + b"\0" * (-len(content) % 512))
    out.write(b"\0" * 1024)
    return out.getvalue()


def long_name_first(header_blocks):
    # Python writes the long link ('K') first, as dpkg-deb does; here the long name ('L') leads.
    records, i = [], 0
    while i < len(header_blocks) - 1:
        size = int(header_blocks[i][124:136].rstrip(b"\0 ") or b"0", 8)
        count = 1 + (size + 511) // 512
        records.append(header_blocks[i:i + count])
        i += count
    records.sort(key=lambda record: record[0][156:157] != b"L")
    return b"".join(b"".join(record) for record in records) + header_blocks[-1]


def with_times(header_blocks):
    # GNU's header keeps the access and change times where ustar has its name prefix.
    last = bytearray(header_blocks[-1])
    last[345:357] = b"%011o\0" % 1700000000
    last[357:369] = b"%011o\0" % 1700000001
    return b"".join(header_blocks[:-1]) + with_checksum(last)


def main():
    out = sys.argv[1]
    full, ustar = f"{out}/tree", f"{out}/ustar-tree"
    make_tree(full)
    make_tree(ustar, ustar_only=True)
    # A sparse file only pax keeps as one (GNU.sparse.name and a map before the data).
    with open(f"{out}/sparse-tree-file", "wb") as file:
        file.truncate(1 << 20)
        file.seek(600000)
        file.write(b"between the holes")
    pax_tree = f"{out}/pax-tree"
    subprocess.run(["cp", "-a", full, pax_tree], check=True)
    os.rename(f"{out}/sparse-tree-file", f"{pax_tree}/usr/share/orvelle-tar/sparse")

    plain_tree = f"{out}/plain-tree"
    make_tree(plain_tree, plain=True)
    for tree_path, name in ((full, "dpkg-deb"), (plain_tree, "plain")):
        build_tree = f"{out}/build-{name}"
        subprocess.run(["cp", "-a", tree_path, build_tree], check=True)
        write(f"{build_tree}/DEBIAN/control", CONTROL)
        write(f"{build_tree}/DEBIAN/conffiles", b"/etc/orvelle-tar.conf\n")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Znone", "--build", build_tree,
                        f"{out}/{name}.deb"], check=True, stdout=subprocess.DEVNULL)
    write_deb(f"{out}/gnu.deb", gnu_tar(full, "gnu"))
    write_deb(f"{out}/pax.deb", gnu_tar(pax_tree, "pax", "--sparse"))
    write_deb(f"{out}/ustar.deb", gnu_tar(ustar, "ustar"))
    write_deb(f"{out}/long-name-first.deb", crafted(full, long_name_first))
    write_deb(f"{out}/gnu-times.deb", crafted(full, with_times))


if __name__ == "__main__":
    main()
