#!/usr/bin/env python3
"""The real program where the machine runs short or the run's surroundings are unusual: missing
directories of the output made below a working directory of any length and spelled as their own
argument typed them. In every case the searched file's and the infile's bytes stay as they were
and an output file's former content is intact. Usage:
    at_the_edges.py path/to/vorn [CASE...]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import Script, program_env, read_bytes  # noqa: E402

script = Script()

DONE = b"Operazione di ricerca completata"
FORMER = b"former content\n"


def run(t, args, cwd=None, shell=None, env=None):
    """The program with args, keys from /dev/null; shell, when given, is a /bin/sh line run with
    the program as $0 and args as "$@" (for limits and redirections). Returns (code, out, err)."""
    command = [t.vorn] + args
    if shell is not None:
        command = ["/bin/sh", "-c", shell] + command
    done = subprocess.run(command, cwd=cwd or t.work, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300, env=env or program_env())
    return done.returncode, done.stdout, done.stderr


def evidence(t, size=3 << 20, needle=b"NEEDLE", at=(1 << 20) + 3):
    """BIG.BIN, with needle once at offset at, and PAT.BIN holding needle: the files a run only
    reads. Returns a function that checks both are as they were."""
    data = bytearray(os.urandom(size))
    data[at:at + len(needle)] = needle
    t.write("BIG.BIN", bytes(data))
    t.write("PAT.BIN", needle)
    kept = {name: read_bytes(t.path(name)) for name in ("BIG.BIN", "PAT.BIN")}

    def unchanged(what):
        for name, before in kept.items():
            t.check(read_bytes(t.path(name)) == before, f"{name} was changed", what)
    return unchanged


@script.case
def long_working_directory(t):
    """A working directory whose path is 276 bytes long: the outfile's missing directories are
    made there (through the directories themselves, never through the path as text)."""
    unchanged = evidence(t)
    deep = t.work
    while len(deep) < 276:
        deep = os.path.join(deep, "d" * min(60, 276 - len(deep) - 1))
    os.makedirs(deep)
    t.check(len(deep) >= 276, f"the working directory is {len(deep)} bytes long")
    os.symlink(t.path("BIG.BIN"), os.path.join(deep, "BIG.BIN"))
    os.symlink(t.path("PAT.BIN"), os.path.join(deep, "PAT.BIN"))
    for out, made in (("+sub\\o.bin", "sub/o.bin"), ("+New\\Deeper\\x.bin", "New/Deeper/x.bin")):
        code, stdout, _ = run(t, ["BIG.BIN", out, "-PAT.BIN", "/N6"], cwd=deep)
        t.check(code == 0 and DONE in stdout, f"exit {code}, output ends {stdout[-200:]!r}", out)
        t.check(read_bytes(os.path.join(deep, made)) == b"NEEDLE", f"{made} is not the copy", out)
    unchanged("long working directory")


@script.case
def new_directories_spelled_as_typed(t):
    """Each new directory takes the spelling its own argument typed, whatever another argument
    typed for a component of the same letters, in either order."""
    unchanged = evidence(t)
    os.makedirs(t.path("sub"))
    os.rename(t.path("BIG.BIN"), t.path("sub/f.bin"))
    for order, args in (("outfile first", ["+New\\SUB\\o.bin", "sub\\f.bin"]),
                        ("outfile last", ["sub\\f.bin", "+Two\\SUB\\o.bin"])):
        code, stdout, _ = run(t, args + ["-PAT.BIN", "/N6"])
        t.check(code == 0, f"exit {code}, output ends {stdout[-200:]!r}", order)
    t.check(sorted(os.listdir(t.work)) == ["New", "PAT.BIN", "Two", "sub"],
            f"the directory holds {sorted(os.listdir(t.work))}")
    for top in ("New", "Two"):
        t.check(os.listdir(t.path(top)) == ["SUB"], f"{top} holds {os.listdir(t.path(top))}")
        t.check(read_bytes(t.path(f"{top}/SUB/o.bin")) == b"NEEDLE", f"{top}/SUB/o.bin")
    os.rename(t.path("sub/f.bin"), t.path("BIG.BIN"))
    unchanged("spelling")


if __name__ == "__main__":
    sys.exit(script.main())
