#!/usr/bin/env python3
"""Checks that every include of the program runs downward through its rooms.

Reads the quoted includes of src/ and of the test doubles in tests/support, and fails (exit 1)
on any include that the table below does not allow, naming the file, the line and the arrow.
A new room is a new directory under src/: it must be given its row here, in its place. The table
is no looser than the build: every arrow it allows a room of src/ must be a library that room's
target links (itself or through the libraries it links publicly, in src/<room>/CMakeLists.txt).
"""
import pathlib
import re
import sys

# The rooms from the top down, and what each may include besides itself. The order is strict:
# a room may include any room below it and none above it.
ALLOWED = {
    "front": {"search", "copy", "run", "console", "platform", "util"},
    "search": {"platform", "util"},
    "copy": {"run", "console", "platform", "util"},
    "run": {"console", "platform", "util"},
    "console": {"platform", "util"},
    "platform": {"util"},
    "util": set(),
    # The test doubles stand in for the console and the file layer: they may use any room, and
    # no room of the program may include them.
    "support": {"front", "search", "copy", "run", "console", "platform", "util"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LINKS = re.compile(r"target_link_libraries\(\s*vorn_(\w+)([^)]*)\)", re.S)
SOURCE_SUFFIXES = {".h", ".cpp"}


def sources(root):
    for top in (root / "src", root / "tests" / "support"):
        for path in sorted(top.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                yield path


def room_of(root, path):
    parts = path.relative_to(root).parts
    return parts[1]  # src/<room>/... or tests/support/...


def linked_rooms(root):
    """For each room of src/, the rooms its library links, directly or through what those link."""
    direct = {}
    for cmake in sorted((root / "src").glob("*/CMakeLists.txt")):
        for room, names in LINKS.findall(cmake.read_text(encoding="latin-1")):
            direct.setdefault(room, set()).update(re.findall(r"\bvorn_(\w+)", names))
    closed = {}
    for room in direct:
        seen, todo = set(), list(direct[room])
        while todo:
            there = todo.pop()
            if there not in seen:
                seen.add(there)
                todo.extend(direct.get(there, ()))
        closed[room] = seen
    return closed


def check_links(root):
    """The arrows the table allows a room of src/ that its library does not link."""
    linked = linked_rooms(root)
    faults = []
    for room in sorted(p.name for p in (root / "src").iterdir() if p.is_dir()):
        for there in sorted(ALLOWED.get(room, set()) - linked.get(room, set())):
            faults.append(f"src/{room}: the table allows {room} -> {there}, "
                          f"but vorn_{room} does not link vorn_{there}")
    return faults


def check(root):
    faults = check_links(root)
    count = 0
    for room in sorted(p.name for p in (root / "src").iterdir() if p.is_dir()):
        if room not in ALLOWED:
            faults.append(f"src/{room}: a room without a row in the table of arrows")
    for path in sources(root):
        here = room_of(root, path)
        allowed = ALLOWED.get(here)
        if allowed is None:
            continue  # already reported as a room without a row
        relative = path.relative_to(root)
        for number, line in enumerate(path.read_text(encoding="latin-1").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            count += 1
            target = match.group(1)
            there = target.split("/")[0] if "/" in target else None
            if there is None:
                faults.append(f"{relative}:{number}: \"{target}\" names no room")
            elif there not in ALLOWED:
                faults.append(f"{relative}:{number}: \"{target}\" is in no room of the program")
            elif there != here and there not in allowed:
                faults.append(f"{relative}:{number}: {here} -> {there} (\"{target}\") "
                              f"is not an allowed arrow")
    return count, faults


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    count, faults = check(root)
    for fault in faults:
        print(f"include check: {fault}")
    if faults:
        print(f"include check: {len(faults)} of {count} includes break the rooms' order")
        return 1
    print(f"include check: {count} includes, every arrow allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
