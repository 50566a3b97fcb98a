#!/usr/bin/env python3
"""The copy against the real program: runs that append to one file at once, another writer's
lock waited for, a program that appends without a lock during a copy, a kill at every write, cut,
reservation and close of a copy, a reader that goes away at a question, names moved under a run,
and ranges across holes.

Whatever ends a run, the output holds its former content and then a front part of what the run
would have copied (backwards: of zeros, filled from the back), never a byte more. Usage:
    copy_runs.py path/to/vorn [CASE...]
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import vorn_scripts as shared  # noqa: E402
from vorn_scripts import SKIPPED, Script, program_env, read_bytes, write_bytes  # noqa: E402

script = Script()
QUESTION = b"Applicare la copia in questa posizione ? [S,N,esc]"
FORMER = b"former content of the output\n"
MIB = 1 << 20


def pattern(size, seed):
    """Bytes that differ from position to position and from zero, so a misplaced byte shows; none
    is the first byte of a string a case searches for, so that only the hits planted are found."""
    out = bytearray(size)
    x = seed * 2654435761 % (1 << 32) or 1
    for i in range(size):
        x = (x * 1103515245 + 12345) % (1 << 31)
        out[i] = 1 + (x >> 16) % 255
    return bytes(out).translate(bytes.maketrans(b"AMH\x89", b"amh\x88"))


def run(t, args, **kwargs):
    return subprocess.run([t.vorn] + args, cwd=t.work, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          env=program_env(), timeout=shared.TIMEOUT, **kwargs)


# ---- one writer at a time -----------------------------------------------------------------------

@script.case
def eight_appending_runs(t):
    """Eight runs started together, each appending a copy of 3 MiB and more to one file: every
    run ends with 0 and the file holds each copy whole and in one piece, none lost."""
    count = 3 * MIB + 12345
    copies = {}
    for k in range(8):
        data = bytearray(pattern(count + 2000, k + 1))
        marker = b"MRK%dX" % k
        data[1000:1000 + len(marker)] = marker
        t.write(f"SRC{k}.BIN", bytes(data))
        copies[bytes(data[1000:1000 + count])] = k
    runs = [subprocess.Popen([t.vorn, f"SRC{k}.BIN", "+SHARED.BIN", f'-"MRK{k}X"', f"/N{count}",
                              "/A"], cwd=t.work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=program_env())
            for k in range(8)]
    for k, proc in enumerate(runs):
        _, errors = proc.communicate(timeout=shared.TIMEOUT)
        t.check(proc.returncode == 0, f"run {k} ended with {proc.returncode}: {errors[-300:]!r}")
    shared_bytes = read_bytes(t.path("SHARED.BIN")) or b""
    if not t.check(len(shared_bytes) == 8 * count,
                   f"the file holds {len(shared_bytes)} bytes, not {8 * count}"):
        return
    found = [copies.get(shared_bytes[i * count:(i + 1) * count]) for i in range(8)]
    t.check(sorted(k for k in found if k is not None) == list(range(8)),
            f"the copies found in place, by run: {found}")


def lock_waits(t, end_by_signal):
    """Another writer holds the outfile's lock: the run waits for it (strace's log shows its first
    try refused) and then either copies after what the other wrote, or ends by SIGTERM while it
    waits, the outfile as the other left it."""
    if not shutil.which("strace"):
        print("SKIPPED: strace is not installed")
        return SKIPPED
    data = bytearray(pattern(300000, 8))
    data[1000:1002] = b"AB"
    t.write("DATA.BIN", bytes(data))
    write_bytes(t.path("OUT.BIN"), FORMER)
    holder = os.open(t.path("OUT.BIN"), os.O_RDWR | os.O_APPEND)
    fcntl.flock(holder, fcntl.LOCK_EX)
    log = t.path("strace.log")
    proc = subprocess.Popen(
        [shutil.which("strace"), "-f", "-qq", "-o", log, "-e", "trace=flock", t.vorn, "DATA.BIN",
         "+OUT.BIN", '-"AB"', "/N200000", "/A"], cwd=t.work, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=program_env())
    try:
        def refused():
            text = (read_bytes(log) or b"").decode(errors="replace")
            return next((line for line in text.splitlines() if "EAGAIN" in line), None)
        if not t.check(shared.wait_until(lambda: refused() is not None),
                       "the run never tried the lock"):
            return
        os.write(holder, b"the other writer's bytes")
        if end_by_signal:
            os.kill(int(refused().split()[0]), signal.SIGTERM)
        else:
            fcntl.flock(holder, fcntl.LOCK_UN)
        _, errors = proc.communicate(timeout=shared.TIMEOUT)
        out = read_bytes(t.path("OUT.BIN"))
        theirs = FORMER + b"the other writer's bytes"
        if end_by_signal:
            t.check(proc.returncode != 0, "the run was not ended by the signal")
            t.check(out == theirs, "the run wrote while it waited for the lock")
        else:
            t.check(proc.returncode == 0, f"exit status {proc.returncode}: {errors[-300:]!r}")
            t.check(out == theirs + bytes(data[1000:201000]),
                    "the copy is not whole after the other writer's bytes")
    finally:
        os.close(holder)
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@script.case
def waits_for_another_writers_lock(t):
    return lock_waits(t, False)


@script.case
def ended_by_a_signal_while_it_waits_for_the_lock(t):
    return lock_waits(t, True)


# ---- a kill anywhere ----------------------------------------------------------------------------

def kill_everywhere(t, reverse):
    if not shutil.which("strace"):
        print("SKIPPED: strace is not installed")
        return SKIPPED
    data = bytearray(pattern(3 * MIB, 9))
    for at in (100, 1500000):
        data[at:at + 2] = b"AB"
    t.write("DATA.BIN", bytes(data))
    args = ["DATA.BIN", "+OUT.BIN", '-"AB"', "/Q2", "/N1058576", "/A"] + (["/R"] if reverse else [])
    write_bytes(t.path("OUT.BIN"), FORMER)
    clean = run(t, args)
    if not t.check(clean.returncode == 0, f"the run without a kill ended with {clean.returncode}"):
        return
    whole = read_bytes(t.path("OUT.BIN"))
    strace = shutil.which("strace")
    kills = 0
    # A copy writes at the end through write (and the fill backwards through pwrite64); the
    # console's writes are killed at too.
    for call in ("write", "pwrite64", "ftruncate", "fallocate", "close"):
        for n in range(1, 200):
            write_bytes(t.path("OUT.BIN"), FORMER)
            killed = subprocess.run(
                [strace, "-f", "-qq", "-o", "/dev/null", "-e", f"trace={call}",
                 "-e", f"inject={call}:signal=KILL:when={n}", t.vorn] + args, cwd=t.work,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=program_env(), timeout=shared.TIMEOUT)
            out = read_bytes(t.path("OUT.BIN"))
            where = f"kill at {call} #{n}"
            if killed.returncode == 0:
                t.check(out == whole, "a run that was not killed copied otherwise", where)
                break
            kills += 1
            if not t.check(out.startswith(FORMER) and len(out) <= len(whole),
                           f"{len(out)} bytes, the whole run's {len(whole)}", where):
                continue
            if not reverse:
                t.check(whole.startswith(out), "not a front part of the copies", where)
            else:
                # Zeros as far as the last copy prepared them, some filled from the back.
                wrong = [i for i in range(len(out)) if out[i] != whole[i] and out[i] != 0]
                t.check(not wrong, f"{len(wrong)} bytes neither the copy's nor zeros", where)
    print(f"{t.name}: {kills} runs killed")
    t.check(kills > 4, "too few calls were found to kill the run at")


@script.case
def kill_at_every_call_forwards(t):
    return kill_everywhere(t, False)


@script.case
def kill_at_every_call_backwards(t):
    return kill_everywhere(t, True)


# ---- a writer without a lock ----------------------------------------------------------------------

TRANSFER = 128 << 10  # the bytes a copy moves in one read and one write


def appended_during_a_copy(t, backwards):
    """Another program appends to the outfile, without a lock, while the run is held at a read of
    its copy (forwards the second transfer's, backwards the first stretch it fills): its bytes are
    never written over; forwards the copy goes on after them, backwards they follow the prepared
    zeros, which the copy fills."""
    count = 3 * TRANSFER + 5000
    data = bytearray(pattern(count + 2000, 9))
    data[1000:1002] = b"AB"
    t.write("DATA.BIN", bytes(data))
    write_bytes(t.path("OUT.BIN"), FORMER)
    copied = bytes(data[1000:1000 + count])
    # The search covers the first 2000 bytes alone, so that the copy's read is the first there.
    held = 1000 + count - TRANSFER // 2 if backwards else 1000 + TRANSFER + 10
    gate = shared.ReadGate(t.path("DATA.BIN"), [held])
    proc = subprocess.Popen([t.vorn, "DATA.BIN", "+OUT.BIN", '-"AB"', "/E2000", f"/N{count}", "/A"]
                            + (["/R"] if backwards else []), cwd=t.work,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=program_env(gate.env))
    theirs = b"bytes of another program, appended without a lock"
    try:
        if not t.check(gate.wait_held(0), "the run was never held at the copy's read"):
            return
        with open(t.path("OUT.BIN"), "ab") as other:
            other.write(theirs)
        gate.release_all()
        _, errors = proc.communicate(timeout=shared.TIMEOUT)
        t.check(proc.returncode == 0, f"exit status {proc.returncode}: {errors[-300:]!r}")
        out = read_bytes(t.path("OUT.BIN")) or b""
        expected = (FORMER + copied + theirs if backwards
                    else FORMER + copied[:TRANSFER] + theirs + copied[TRANSFER:])
        t.check(out == expected, f"the output holds {len(out)} bytes, not the {len(expected)} of "
                "the former content, the copy and the other program's bytes where they went")
    finally:
        gate.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@script.case
def appended_by_another_program_between_transfers(t):
    return appended_during_a_copy(t, False)


@script.case
def appended_by_another_program_while_the_zeros_are_filled(t):
    return appended_during_a_copy(t, True)


# ---- a reader gone, a name moved ----------------------------------------------------------------

# A pager that shows what it reads until the case's directory holds QUIT, then goes.
PAGER = r"""
import os, sys, threading, time
work = sys.argv[1]
open(os.path.join(work, "PAGER.PID"), "w").write(str(os.getpid()))
def show():
    while True:
        chunk = os.read(0, 4096)
        if not chunk:
            return
        os.write(1, chunk)
threading.Thread(target=show, daemon=True).start()
while not os.path.exists(os.path.join(work, "QUIT")):
    time.sleep(0.01)
os._exit(0)
"""


def gone(pid):
    """Whether the process has ended and closed its descriptors. Its first thread turns zombie
    while the others may still be ending, holding the pipe open: a write then still succeeds."""
    try:
        if os.listdir(f"/proc/{pid}/task") != [str(pid)]:
            return False
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


@script.case
def reader_gone_at_a_question(t):
    """/P through a pager that quits after two answers: the next answer ends the run by SIGPIPE
    with the terminal given back, and the output holds no more than /N bytes a copy."""
    data = bytearray(pattern(50000, 4))
    hits = (1000, 11000, 21000, 31000)
    for at in hits:
        data[at:at + 4] = b"\x89PNG"
    t.write("DATA.BIN", bytes(data))
    line = (f"{t.vorn} DATA.BIN +OUT.BIN '-x\"89 50 4E 47\"' /Q /N8 /P | "
            f"{sys.executable} -c '{PAGER}' {t.work}")
    s = shared.Session(["/bin/sh", "-c", line], t.work, program_env())
    try:
        seen = 0
        for key in (b"s", b"n"):
            if not t.check(s.wait_for(QUESTION, start=seen), "a question never came"):
                return
            seen = s.screen.index(QUESTION, seen) + len(QUESTION)
            s.send(key)
        if not t.check(s.wait_for(QUESTION, start=seen), "the third question never came"):
            return
        write_bytes(t.path("QUIT"), b"")
        pid = int(read_bytes(t.path("PAGER.PID")))
        if not t.check(shared.wait_until(lambda: gone(pid)), "the pager never went"):
            return
        s.send(b"s")
        if not t.check(s.finish() is not None, "the run did not end after the answer"):
            return
        t.check(s.attributes() == s.before, "the terminal was not given back as it was")
        out = read_bytes(t.path("OUT.BIN")) or b""
        first = bytes(data[hits[0]:hits[0] + 8])
        third = bytes(data[hits[2]:hits[2] + 8])
        t.check(out.startswith(first) and (first + third).startswith(out),
                f"the output holds {out!r}, not the first copy and a front part of the third")
    finally:
        s.close()


@script.case
def outfile_moved_at_a_question(t):
    """The outfile moved away while the run waits at a question: the next copy creates the name
    anew, and the moved file keeps what was copied into it."""
    data = bytearray(pattern(20000, 5))
    for at in (100, 9000):
        data[at:at + 2] = b"AB"
    t.write("DATA.BIN", bytes(data))
    s = t.session(["DATA.BIN", "+OUT.BIN", '-"AB"', "/Q2", "/N300", "/P"])
    try:
        if not t.check(s.wait_for(QUESTION), "the first question never came"):
            return
        seen = s.screen.index(QUESTION) + len(QUESTION)
        s.send(b"s")
        if not t.check(s.wait_for(QUESTION, start=seen), "the second question never came"):
            return
        os.rename(t.path("OUT.BIN"), t.path("OUT.MOVED"))
        s.send(b"s")
        status = s.finish()
        t.check(status == 0, f"exit status {status}")
        t.check(read_bytes(t.path("OUT.MOVED")) == bytes(data[100:400]),
                "the moved file does not hold the first copy alone")
        t.check(read_bytes(t.path("OUT.BIN")) == bytes(data[9000:9300]),
                "the name made anew does not hold the second copy alone")
    finally:
        s.close()


@script.case
def file_moved_into_a_reverse_copys_name(t):
    """While a backward copy prepares its destination (held stopped there), the destination is
    moved away and another file renamed into its name: that file is never written, and the copy
    goes into the file it prepared."""
    if not shutil.which("strace"):
        print("SKIPPED: strace is not installed")
        return SKIPPED
    count = 5 * MIB
    data = bytearray(pattern(count + 1000, 6))
    data[100:102] = b"AB"
    t.write("DATA.BIN", bytes(data))
    victim = pattern(6 * MIB, 7)
    t.write("VICTIM.BIN", victim)
    # The run stops itself as it reserves the zeros' space; strace's log says when it has
    # stopped, and SIGCONT lets it go on.
    log = t.path("strace.log")
    proc = subprocess.Popen(
        [shutil.which("strace"), "-f", "-qq", "-o", log, "-e", "trace=fallocate",
         "-e", "inject=fallocate:signal=STOP:when=1", t.vorn, "DATA.BIN", "+RO.BIN", '-"AB"',
         "/R", f"/N{count}"], cwd=t.work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, env=program_env())
    try:
        def stopped_line():
            text = (read_bytes(log) or b"").decode(errors="replace")
            return next((line for line in text.splitlines() if "stopped by SIGSTOP" in line), None)
        if not t.check(shared.wait_until(lambda: stopped_line() is not None),
                       "the run never stopped at its preparation"):
            return
        os.rename(t.path("RO.BIN"), t.path("RO.MOVED"))
        os.rename(t.path("VICTIM.BIN"), t.path("RO.BIN"))
        os.kill(int(stopped_line().split()[0]), signal.SIGCONT)
        _, errors = proc.communicate(timeout=shared.TIMEOUT)
        t.check(proc.returncode == 0, f"exit status {proc.returncode}: {errors[-300:]!r}")
        t.check(read_bytes(t.path("RO.BIN")) == victim, "the file renamed into the name changed")
        t.check(read_bytes(t.path("RO.MOVED")) == bytes(data[100:100 + count]),
                "the prepared file does not hold the copy")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


# ---- holes --------------------------------------------------------------------------------------

def same_file_bytes(a, b, offset, length):
    """Whether file a holds exactly the bytes of file b from offset on, length of them."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        fb.seek(offset)
        while length > 0:
            chunk = fa.read(min(length, 8 * MIB))
            if chunk != fb.read(len(chunk)) or not chunk:
                return False
            length -= len(chunk)
        return fa.read(1) == b""


@script.case
def hits_across_holes(t):
    """Hits whose copies cross the holes of a sparse file read back equal, in both directions;
    the copies keep the holes, the output taking little more room on the disk than their data."""
    size = 1 << 30
    path = t.write("SPARSE.BIN", b"", size)
    stretches = [(5 * MIB, 200000), (80 * MIB, 70000), (300 * MIB, 100000)]
    with open(path, "r+b") as f:
        for at, length in stretches:
            f.seek(at)
            f.write(pattern(length, at % 251 + 1))
        for at in (5 * MIB + 1000, 299 * MIB):
            f.seek(at)
            f.write(b"HOLEHIT")
    if os.stat(path).st_blocks * 512 > 4 * MIB:
        print("SKIPPED: this file system keeps no holes")
        return SKIPPED
    for reverse in (False, True):
        out = t.path("OUT.BIN")
        if os.path.exists(out):
            os.remove(out)
        count = 90 * MIB
        done = run(t, ["SPARSE.BIN", "+OUT.BIN", '-"HOLEHIT"', "/Q", f"/N{count}"] +
                   (["/R"] if reverse else []))
        way = "/R" if reverse else "forwards"
        if not t.check(done.returncode == 0, f"exit status {done.returncode}", way):
            continue
        first, second = (299 * MIB, 5 * MIB + 1000) if reverse else (5 * MIB + 1000, 299 * MIB)
        with open(out, "rb") as f, open(t.path("ONE.BIN"), "wb") as one:
            one.write(f.read(count))
            one.truncate(count)
        t.check(same_file_bytes(t.path("ONE.BIN"), path, first, count),
                "the first copy differs from the file", way)
        with open(out, "rb") as f, open(t.path("TWO.BIN"), "wb") as two:
            f.seek(count)
            two.write(f.read())
        t.check(same_file_bytes(t.path("TWO.BIN"), path, second, count),
                "the second copy differs from the file", way)
        allocated = os.stat(out).st_blocks * 512
        t.check(allocated <= 4 * MIB + sum(length for _, length in stretches),
                f"the output takes {allocated} bytes on the disk", way)


if __name__ == "__main__":
    shared.exit_with(script)
