#!/usr/bin/env python3
"""The real program where the machine runs short or the run's surroundings are unusual: memory
that cannot be had (ulimit -v at sizes from the least the program starts with to what its run
needs, forwards and backwards), descriptors that run out (ulimit -n 4 to 8, with a copy and with
/L), standard output or standard error that is the searched file or the infile, missing
directories of the output made below a working directory of any length and spelled as their own
argument typed them. In every case the searched file's and the infile's bytes stay
as they were and an output file's former content is intact. Usage:
    at_the_edges.py path/to/vorn [CASE...]
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import Script, program_env, read_bytes  # noqa: E402

script = Script()

DONE = b"Operazione di ricerca completata"
FORMER = b"former content\n"


def run(t, args, cwd=None, shell=None, env=None, keys=None):
    """The program with args, keys from /dev/null or the bytes given; shell, when given, is a
    /bin/sh line run with the program as $0 and args as "$@" (for limits and redirections).
    Returns (code, out, err)."""
    command = [t.vorn] + args
    if shell is not None:
        command = ["/bin/sh", "-c", shell] + command
    done = subprocess.run(command, cwd=cwd or t.work, input=keys,
                          stdin=subprocess.DEVNULL if keys is None else None,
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


def sanitized(program):
    """Whether the program carries a sanitizer's runtime, which reserves more address space than
    any limit here leaves, reports a failed allocation instead of failing it, and tells memory it
    may read through a pipe of its own, which a descriptor limit refuses it."""
    with open(program, "rb") as f:
        image = f.read()
    return any(mark in image for mark in (b"__asan_init", b"__tsan_init", b"__msan_init"))


def limited(kind, amount):
    """A shell line that runs the program under ulimit -kind amount."""
    return f'ulimit -{kind} {amount} && exec "$0" "$@"'


STOP = re.compile(rb"Runtime error (\d+) at ([0-9A-F]{4}):([0-9A-F]{4})\.\n")
# Where memory that cannot be had may stop a run: reading the command, checking the settings, the
# search, a hit's copy, and the entry before or after the run.
MEMORY_PLACES = {b"0001:0001", b"0001:0002", b"0002:0102", b"0003:0001", b"0F00:0004"}
# The ends of the messages a file that could not be opened may bring: the destination (failure
# 10), the copy's source (14), the searched file (error 8), the infile (error 7).
OPEN_FAILURES = (b"rotetta da scrittura.\n", b"Errore nell' apertura del file d' origine.\n",
                 b"Controllarne gli attributi e l' esistenza.\n",
                 b"Errore nel caricare il file contenete la stringa da cercare : -PAT.BIN\n")


def stopped_with(err, errno):
    """The place of the run-time error stop with errno that err holds alone, or None."""
    found = STOP.fullmatch(err)
    if found is None or int(found.group(1)) != errno:
        return None
    return found.group(2) + b":" + found.group(3)


def lowest(t, passes, low, high):
    """The lowest amount in [low, high] for which passes(amount) holds, passes growing with it;
    None when even high fails."""
    if not passes(high):
        return None
    while low < high:
        middle = (low + high) // 2
        if passes(middle):
            high = middle
        else:
            low = middle + 1
    return low


@script.case
def memory_that_cannot_be_had(t):
    """Under ulimit -v, from the least the program starts with up to what the whole run needs and
    on to room for the search's threads, every run either completes (the copy appended after the
    former content) or ends in the run-time error stop with 12 at one of the memory places, never
    in an abort; backwards too."""
    if sanitized(t.vorn):
        print("SKIPPED: a sanitizer's runtime cannot run under an address-space limit")
        return 77
    unchanged = evidence(t, size=40 << 20, at=(40 << 20) - 100000)
    needle_at = (40 << 20) - 100000
    copied = read_bytes(t.path("BIG.BIN"))[needle_at:]
    stops = 0
    starts = lowest(t, lambda kb: run(t, ["--version"], shell=limited("v", kb))[0] == 0, 1000, 400000)
    if not t.check(starts is not None, "the program does not start under 400 MB"):
        return
    for direction in ([], ["/R"]):
        args = ["BIG.BIN", "+O.BIN", "-PAT.BIN", "/A"] + direction

        def attempt(kb):
            t.write("O.BIN", FORMER)
            return run(t, args, shell=limited("v", kb))

        whole = lowest(t, lambda kb: attempt(kb)[0] == 0, starts, 4000000)
        if not t.check(whole is not None, "the run never completes", str(direction)):
            continue
        step = max(1, (whole - starts) // 12)
        # Above it the search's threads start, each with a stack of its own, until one of them
        # (or its buffer) cannot be had: a limit every 2 MiB up to room for a thread per core.
        threads = [whole + kb for kb in range(2048, (os.cpu_count() + 2) * 9 * 1024, 2048)]
        for kb in list(range(starts, whole, step)) + [whole] + threads:
            code, stdout, err = attempt(kb)
            what = f"{' '.join(direction) or 'forwards'} under {kb} KiB"
            out = read_bytes(t.path("O.BIN"))
            t.check(out.startswith(FORMER), f"O.BIN lost its former content: {out[:40]!r}", what)
            if code == 0:
                t.check(DONE in stdout and out == FORMER + copied, "the copy is not whole", what)
            elif t.check(code == 12, f"exit {code}, standard error {err[-300:]!r}", what):
                stops += 1
                place = stopped_with(err, 12)
                t.check(place in MEMORY_PLACES, f"standard error {err!r}", what)
        print(f"     {' '.join(direction) or 'forwards'}: starts under {starts} KiB, "
              f"completes from {whole} KiB")
    print(f"     {stops} runs stopped with 12")
    t.check(stops > 0, "no run between the least and the whole ran short")
    unchanged("memory")


@script.case
def descriptors_that_run_out(t):
    """Under ulimit -n 4 to 8, a copy and a listing complete, or end with the message of a file
    that could not be opened, or with the run-time error stop with 24; never with a message that
    names another cause. With the names typed in another case the directories are read for them.
    Nine are enough for both: the three standard ones, the root and the working directory, the
    searched file and the scan's own descriptor of it, the copy's source and its destination."""
    if sanitized(t.vorn):
        print("SKIPPED: a sanitizer's runtime needs descriptors of its own to check memory")
        return 77
    unchanged = evidence(t, size=6 << 20)
    listed = b"%d\n" % ((1 << 20) + 4)
    copied = b"NEEDLE"
    for limit in range(4, 10):
        for names in (["BIG.BIN", "-PAT.BIN"], ["big.bin", "-pat.bin"]):
            for mode in ("copy", "list", "copy logged"):
                extra = ["+O.BIN", "/A", "/N6"] if mode != "list" else ["/L"]
                t.write("O.BIN", FORMER)
                t.write("LOG.TXT", FORMER)
                # With standard output on a file the guard of the standard streams looks the
                # names up before anything else.
                shell = ("exec >LOG.TXT; " if mode == "copy logged" else "") + limited("n", limit)
                code, stdout, err = run(t, names + extra, shell=shell)
                if mode == "copy logged":
                    stdout = read_bytes(t.path("LOG.TXT"))
                what = f"ulimit -n {limit} {' '.join(names)} {mode}"
                out = read_bytes(t.path("O.BIN"))
                t.check(out.startswith(FORMER), f"O.BIN lost its former content: {out!r}", what)
                if code == 0:
                    t.check(out == FORMER + copied if mode != "list" else stdout == listed,
                            f"output {stdout[-200:]!r}, O.BIN {out!r}", what)
                elif code == 24:
                    t.check(stopped_with(err, 24) is not None, f"standard error {err!r}", what)
                else:
                    shown = stdout + err
                    t.check(code == 1 and shown.endswith(OPEN_FAILURES),
                            f"exit {code}, output ends {shown[-300:]!r}", what)
                if limit == 9:
                    t.check(code == 0, f"exit {code} with nine descriptors", what)
    unchanged("descriptors")


SAME = b"Il file su cui cercare e quello di outfile, devono essere diversi\n"
# Commands and what they name: the searched file BIG.BIN, the infile PAT.BIN where -PAT.BIN.
LISTING = ["BIG.BIN", '-"NEEDLE"', "/L", "/Q"]
COPYING = ["BIG.BIN", "+O.BIN", "-PAT.BIN", "/A", "/Q"]
LATER_ERROR = ["BIG.BIN", "+O.BIN", '-"X"', "/Z"]  # /Z: a second name, error 5 after BIG.BIN
EARLIER_ERROR = ["/Q0", "BIG.BIN", "+O.BIN", "-PAT.BIN"]  # error 11 before BIG.BIN is read
STREAM_CASES = [
    # (redirections, arguments, the stream or streams that are the file)
    ("1<>BIG.BIN", LISTING, "out"), (">>BIG.BIN", LISTING, "out"), ("2>>BIG.BIN", LISTING, "err"),
    ("1<>BIG.BIN", COPYING, "out"), (">>BIG.BIN", COPYING, "out"), ("2>>BIG.BIN", COPYING, "err"),
    ("1<>BIG.BIN", LATER_ERROR, "out"), ("2>>BIG.BIN", LATER_ERROR, "err"),
    (">>BIG.BIN", EARLIER_ERROR, "out"), ("2>>BIG.BIN", EARLIER_ERROR, "err"),
    (">>PAT.BIN", COPYING, "out"), ("2>>PAT.BIN", COPYING, "err"),
    (">>PAT.BIN", ["BIG.BIN", "-PAT.BIN", "/L"], "out"),
    ("1<>BIG.BIN 2>&1", LISTING, "both"), (">>PAT.BIN 2>>BIG.BIN", COPYING, "both"),
    (">>big.bin", ["big.bin", "+O.BIN", '-"NEEDLE"', "/A"], "out"),  # found in another case
]
# A command line typed after the help: the help and the prompt before it are held back until the
# line's names are known. The help's pauses take an Esc each; the line ignores those left.
PAUSES = b"\x1b" * 8
TYPED_CASES = [
    (">>BIG.BIN", PAUSES + b'BIG.BIN -"NEEDLE" /L\n', "out"),
    ("1<>PAT.BIN", PAUSES + b"BIG.BIN +O.BIN -PAT.BIN /A /Q0\n", "out"),
    ("2>>BIG.BIN", PAUSES + b"BIG.BIN +O.BIN -PAT.BIN /A\n", "err"),
]


@script.case
def standard_streams_onto_the_files_a_run_reads(t):
    """Standard output or standard error that is the searched file or the infile, however the
    run would end: nothing is written to it, the run ends with exit code 1 and error 16's rows on
    the other stream, none when both are such files; the output file is left as it was."""
    unchanged = evidence(t)
    for redirections, args, onto in STREAM_CASES:
        what = f"{' '.join(args)} {redirections}"
        t.write("O.BIN", FORMER)
        files = [name for name in ("BIG.BIN", "PAT.BIN") if name in redirections.upper()]
        lower = "big.bin" in redirections
        if lower:
            os.rename(t.path("BIG.BIN"), t.path("big.bin"))
        code, stdout, err = run(t, args, shell=f'exec "$0" "$@" {redirections}')
        if lower:
            os.rename(t.path("big.bin"), t.path("BIG.BIN"))
        t.check(code == 1, f"exit {code}, standard error {err!r}", what)
        expected_out = b"\n" + SAME if onto == "err" else b""
        expected_err = SAME if onto == "out" else b""
        t.check(stdout == expected_out and err == expected_err,
                f"standard output {stdout!r}, standard error {err!r}", what)
        t.check(read_bytes(t.path("O.BIN")) == FORMER, "O.BIN was changed", what)
        t.check(files, "no file named", what)
        unchanged(what)
    for redirections, keys, onto in TYPED_CASES:
        what = f"typed {keys[len(PAUSES):]!r} {redirections}"
        t.write("O.BIN", FORMER)
        code, stdout, err = run(t, [], shell=f'exec "$0" "$@" {redirections}', keys=keys)
        t.check(code == 1, f"exit {code}, standard error {err!r}", what)
        if onto == "out":
            t.check(stdout == b"" and err == SAME, f"standard output {stdout!r}, error {err!r}", what)
        else:  # the help, the prompt and the line's echo, then the error on standard output
            t.check(b"riga di comando" in stdout and stdout.endswith(b"\n" + SAME) and err == b"",
                    f"standard output ends {stdout[-200:]!r}, error {err!r}", what)
        t.check(read_bytes(t.path("O.BIN")) == FORMER, "O.BIN was changed", what)
        unchanged(what)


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
