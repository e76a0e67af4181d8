"""Python's zipfile side of the peer comparison: the same jobs as opczip_peer, through the public
API only. zipfile cannot replace or delete an entry, so modify and delete write a new archive,
recompressing every entry, and move it into place.
    python_peer.py write DIR PACKAGE | read PACKAGE | modify PACKAGE PART FILE | delete PACKAGE PART
"""
import os
import sys
import zipfile


def write(folder, package):
    names = []
    for root, _, files in os.walk(folder):
        names += [os.path.join(root, name) for name in files]
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(names):
            archive.write(path, os.path.relpath(path, folder))


def read(package):
    with zipfile.ZipFile(package) as archive:
        for info in archive.infolist():
            with archive.open(info) as entry:
                while entry.read(65536):
                    pass


def rewrite(package, part, replacement):
    with zipfile.ZipFile(package) as source, zipfile.ZipFile(package + ".new", "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            if info.filename != part:
                target.writestr(info, source.read(info), zipfile.ZIP_DEFLATED)
            elif replacement is not None:
                with open(replacement, "rb") as data:
                    target.writestr(info, data.read(), zipfile.ZIP_DEFLATED)
    os.replace(package + ".new", package)


def main(args):
    if args[0] == "write":
        write(args[1], args[2])
    elif args[0] == "read":
        read(args[1])
    elif args[0] == "modify":
        rewrite(args[1], args[2], args[3])
    elif args[0] == "delete":
        rewrite(args[1], args[2], None)
    else:
        sys.exit(2)


main(sys.argv[1:])
