"""Prints what a Windows shortcut (.lnk, the Shell Link format) holds: its description and its
working folder, one "key=value" line each, as Explorer shows them in the shortcut's properties.

Usage: shell_link.py FILE.lnk
"""

import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, UNICODE = (
    1 << i for i in range(8))


def strings(data):
    """The description and the working folder of the shortcut's bytes (None where it has none)."""
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & HAS_LINK_INFO:
        at += struct.unpack_from("<I", data, at)[0]
    found = {}
    for flag, key in [(HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative_path"),
                      (HAS_WORKING_DIR, "working_folder"), (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON, "icon")]:
        if not flags & flag:
            continue
        count = struct.unpack_from("<H", data, at)[0]
        at += 2
        size = count * 2 if flags & UNICODE else count
        raw = data[at:at + size]
        found[key] = raw.decode("utf-16-le" if flags & UNICODE else "latin-1", "replace")
        at += size
    return found.get("description"), found.get("working_folder")


def main():
    with open(sys.argv[1], "rb") as f:
        description, working_folder = strings(f.read())
    print(f"description={description or ''}")
    print(f"working_folder={working_folder or ''}")


if __name__ == "__main__":
    main()
