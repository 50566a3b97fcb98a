#!/usr/bin/env python3
"""Threads the system will not give. A preloaded library refuses pthread_create, every call or
every call after the first, as a task limit does (`ulimit -u`, a container's pids limit). A search
of a file larger than the size from which the program scans ahead on threads of its own, forwards
and backwards, copying and listing, must give what the same run gives with its threads: the
same output, exit code and copies, the hits a plain search finds, the searched file unchanged,
and no signal left blocked on the main thread. Usage:
    threads_refused.py path/to/vorn [CASE...]    (VORN_REFUSE_THREADS names the library)
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import SKIPPED, Script, exit_with, program_env, read_bytes, write_bytes  # noqa: E402

LIBRARY = os.environ.get("VORN_REFUSE_THREADS")
NEEDLE = b"NEEDLE"
MIB = 1 << 20
SIZE = 6 * MIB  # past the 4 MiB below which one thread walks the range
# Hits at the start, across a window's edge and a stretch's, near the end (with room for a copy).
PLANTED = (0, 2045, MIB - 3, 3 * MIB + 5, 4 * MIB - 1, SIZE - 64)
COPIED = 40
FORMER = b"former content of the output file\n"
# Threads the library lets start: the run with its threads, none at all, one and then none.
ALLOWANCES = {"with threads": 1000, "none": 0, "one": 1}

script = Script(__doc__)


def data():
    # Lower-case letters, varied, so that only the planted needles match and a copy from a wrong
    # offset shows.
    noise = random.Random(29).randbytes(SIZE)
    table = bytes(ord("a") + b % 26 for b in range(256))
    out = bytearray(noise.translate(table))
    for at in PLANTED:
        out[at:at + len(NEEDLE)] = NEEDLE
    return bytes(out)


def run_with(trial, args, left):
    write_bytes(trial.path("DATA.BIN"), trial.data)
    write_bytes(trial.path("OUT.BIN"), FORMER)
    note = trial.path("note.txt")
    if os.path.exists(note):
        os.remove(note)
    env = program_env(LD_PRELOAD=LIBRARY, VORN_THREADS_LEFT=str(left), VORN_THREADS_NOTE=note)
    done = subprocess.run([trial.vorn] + args, cwd=trial.work, capture_output=True, timeout=120,
                          env=env, stdin=subprocess.DEVNULL)
    refused, blocked = None, None
    words = (read_bytes(note) or b"").decode().split()
    if words[:1] == ["refused"] and words[2:3] == ["blocked"]:
        refused, blocked = int(words[1]), words[3:]
    return {"exit": done.returncode, "stdout": done.stdout, "stderr": done.stderr,
            "out": read_bytes(trial.path("OUT.BIN")), "data": read_bytes(trial.path("DATA.BIN")),
            "refused": refused, "blocked": blocked}


def compare(trial, args, expect):
    """Each allowance's run against the run with threads, and that one against what a plain
    search finds: expect(run) says whether its output holds exactly the hits."""
    if LIBRARY is None or not os.path.exists(LIBRARY):
        print(f"skip {trial.name}: no library to preload (VORN_REFUSE_THREADS)")
        return SKIPPED
    trial.data = data()
    runs = {name: run_with(trial, args, left) for name, left in ALLOWANCES.items()}
    reference = runs["with threads"]
    trial.check(reference["exit"] == 0, f"exit {reference['exit']}: {reference['stderr'][-300:]}")
    trial.check(reference["refused"] == 0, f"the library refused threads: {reference}")
    expect(reference)
    for name, run in runs.items():
        what = f"threads: {name}"
        trial.check(run["data"] == trial.data, "the searched file changed", what)
        if name != "with threads":
            trial.check(run["refused"] is not None and run["refused"] > 0,
                        f"no thread start was refused ({run['refused']})", what)
        for key in ("exit", "stdout", "stderr", "out"):
            trial.check(run[key] == reference[key],
                        f"{key} differs: {run[key]!r:.300} against {reference[key]!r:.300}", what)
        trial.check(run["blocked"] == reference["blocked"],
                    f"signals blocked at exit: {run['blocked']} against {reference['blocked']}",
                    what)
    if not trial.failures:
        print(f"ok   {trial.name}")


def hits(reverse, end=SIZE):
    positions = [at + 1 for at in PLANTED if at + len(NEEDLE) <= end]
    return sorted(positions, reverse=reverse)


def listing(reverse, end=SIZE):
    def expect(trial):
        def check(run):
            listed = [int(line) for line in run["stdout"].split()]
            trial.check(listed == hits(reverse, end),
                        f"listed {listed}, expected {hits(reverse, end)}")
        return check
    return expect


def copies(reverse, end=SIZE):
    def expect(trial):
        def check(run):
            pieces = b"".join(trial.data[p - 1:p - 1 + COPIED] for p in hits(reverse, end))
            trial.check(run["out"] == FORMER + pieces, "the copies are not the hits' bytes")
        return check
    return expect


def case(name, extra, expect_of, end=SIZE):
    args_copy = ["DATA.BIN", "+OUT.BIN", '-"NEEDLE"', "/Q", f"/N{COPIED}"]
    args_list = ["DATA.BIN", '-"NEEDLE"', "/L", "/Q"]
    args = (args_list if expect_of in (listing,) else args_copy) + extra
    if end != SIZE:
        args.append(f"/E{end}")
    reverse = "/R" in extra

    def run_case(trial):
        return compare(trial, args, expect_of(reverse, end)(trial))
    run_case.__name__ = name
    script.case(run_case)


case("forwards_copy", [], copies)
case("reverse_copy", ["/R"], copies)
case("forwards_list", [], listing)
case("reverse_list", ["/R"], listing)
# A range below that size, walked backwards on the main thread: the file layer's read-ahead for
# backward walks is the thread refused.
case("reverse_copy_short_range", ["/R"], copies, end=MIB)

if __name__ == "__main__":
    exit_with(script)
