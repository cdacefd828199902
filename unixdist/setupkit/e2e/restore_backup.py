#!/usr/bin/env python3
"""Restores an install tree from the backup tree of setupkit install -b.

usage: restore_backup.py BACKUP [INSTALL_DIR]

For each file or link R below BACKUP (the reserved name
.setupkit-marker.tmp skipped): a regular file holding exactly
"created as P\\n", where P names R, means that the install created P, which
is removed from INSTALL_DIR (default: the current directory); anything else
is the file the install replaced and is renamed back to INSTALL_DIR/R, its
parent directories made. Directories the install created stay, empty.
"""
import os
import sys

RESERVED = ".setupkit-marker.tmp"


def parts(path):
    return [p for p in path.split(b"/") if p not in (b"", b".")]


def marker_target(path, relative):
    """P when path is a marker for relative, else None."""
    if os.path.islink(path) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        text = f.read(4200)
    if not text.startswith(b"created as ") or not text.endswith(b"\n"):
        return None
    target = text[len(b"created as "):-1]
    return target if parts(target) == parts(relative) else None


def restore(backup, install):
    backup = os.fsencode(backup)
    install = os.fsencode(install)
    for top, dirs, files in os.walk(backup):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            if name == os.fsencode(RESERVED):
                continue
            saved = os.path.join(top, name)
            relative = os.path.relpath(saved, backup)
            destination = os.path.join(install, relative)
            created = marker_target(saved, relative)
            if created is not None:
                victim = created if created.startswith(b"/") else os.path.join(install, created)
                if os.path.lexists(victim) and not os.path.isdir(victim) or os.path.islink(victim):
                    os.unlink(victim)
                continue
            os.makedirs(os.path.dirname(destination) or b".", exist_ok=True)
            if os.path.isdir(destination) and not os.path.islink(destination):
                sys.exit("restore_backup: %s is a directory" % os.fsdecode(destination))
            os.replace(saved, destination)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split("\n\n")[1])
    restore(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else ".")


if __name__ == "__main__":
    main()
