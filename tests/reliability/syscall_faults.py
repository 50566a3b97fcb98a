#!/usr/bin/env python3
"""System calls of the real program made to fail, one at a time, with strace's fault injection.

A run is traced once without faults to count the calls of each system call that the program makes
after it has started (the loader's calls before main are left alone); then, for every such call,
the run is repeated with that call failing with EIO (and every write also with ENOSPC), and, at
the calls that change files, with the program killed there (a crash point). Each
run must end with exit code 0 and exactly the output of the run without faults, or with exit code
1 after one of the program's messages, or through the run-time error stop (its message naming the
exit code); the searched file stays unchanged, and the output file keeps its former content in
front, also after a crash. Exits 77 (skipped) when strace cannot trace here. Usage:
    syscall_faults.py path/to/vorn [forward|reverse|new_folder]...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import ENDINGS, program_env, read_bytes, write_bytes  # noqa: E402

VORN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
SYSCALLS = ["openat", "read", "pread64", "write", "pwrite64", "lseek", "fstat", "newfstatat",
            "statx", "ftruncate", "close", "mkdir", "fchmod", "chmod", "fcntl"]
FORMER = b"former content of the output file\n"
# Calls at which the program is also killed outright, as by a crash or a power cut: whatever it
# had done to its files by then must leave them trustworthy.
CRASH_POINTS = {"openat", "write", "pwrite64", "ftruncate", "close", "mkdir"}

# The runs whose calls are made to fail, by the name that picks one (each is a test of its own).
SCENARIOS = {
    "forward": ("forward, appending", ["DATA.BIN", "+OUT.BIN", '-"AB"', "/Q3", "/N5000"]),
    "reverse": ("reverse, appending", ["DATA.BIN", "+OUT.BIN", '-"AB"', "/Q3", "/N5000", "/R"]),
    "new_folder": ("forward, string file, new folder",
                   ["DATA.BIN", "+NEW\\OUT.BIN", "-IN.TXT", "/Q2"]),
}
STOP = re.compile(rb"Runtime error (\d+) at [0-9A-F]{4}:[0-9A-F]{4}\.")


def prepare(work):
    data = bytearray(b"abcdefghijklmnopqrstuvw" * 435)[:10000]
    for at in (99, 2047, 3999):
        data[at:at + 2] = b"AB"
    for name in os.listdir(work):
        path = os.path.join(work, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    write_bytes(os.path.join(work, "DATA.BIN"), data)
    write_bytes(os.path.join(work, "IN.TXT"), b"AB")
    write_bytes(os.path.join(work, "OUT.BIN"), FORMER)
    return bytes(data)


def run(args, work, inject=None, trace=None):
    command = ["strace", "-f", "-qq"]
    command += ["-o", trace] if trace else ["-o", "/dev/null"]
    command += ["-e", f"inject={inject}"] if inject else ["-e", "trace=all"]
    env = program_env()
    done = subprocess.run(command + ["--", VORN] + args, cwd=work, capture_output=True,
                          timeout=60, env=env)
    return done


def calls_made(trace, name):
    """How many calls of the system call the trace holds, the loader's included (as strace's
    when= counts them)."""
    pattern = re.compile(rf"^\d+\s+{name}\(")
    with open(trace, errors="replace") as f:
        return sum(1 for line in f if pattern.match(line))


def count_calls(trace):
    """Calls of each system call before the program's entry (its first getcwd), and, after it,
    for each call in order whether it is the program's own: a sanitizer runtime probes memory by
    writing into a pipe of its own, and those calls are left alone."""
    before, after = {}, {}
    started = False
    internal = set()
    with open(trace, errors="replace") as f:
        for line in f:
            match = re.match(r"^\d+\s+(\w+)\((\[?\d*)", line)
            if not match:
                continue
            name, first = match.group(1), match.group(2).lstrip("[")
            if name == "getcwd":
                started = True
            if not started:
                before[name] = before.get(name, 0) + 1
                continue
            if name == "pipe2":
                internal.update(re.findall(r"\d+", line.split("[", 1)[1].split("]")[0]))
            own = not (name in ("write", "read", "close") and first in internal)
            if name == "close" and first in internal:
                internal.discard(first)
            after.setdefault(name, []).append(own)
    return before, after


def writes_to_searched(trace):
    """Calls that write, cut or change the searched file through a descriptor of its own."""
    fds, found = set(), []
    with open(trace, errors="replace") as f:
        for line in f:
            opened = re.match(r'^\d+\s+openat\(.*"([^"]*)".*\)\s+=\s+(\d+)', line)
            if opened:
                if opened.group(1).endswith("DATA.BIN"):
                    fds.add(opened.group(2))
                else:
                    fds.discard(opened.group(2))
                continue
            call = re.match(r"^\d+\s+(\w+)\((\d+)", line)
            if not call:
                continue
            name, fd = call.groups()
            if name == "close":
                fds.discard(fd)
            elif fd in fds and name in ("write", "pwrite64", "writev", "pwritev", "ftruncate",
                                         "fchmod", "fallocate"):
                found.append(line.strip())
    return found


def main():
    if not VORN or not os.access(VORN, os.X_OK):
        print(f"usage: syscall_faults.py path/to/vorn [{'|'.join(SCENARIOS)}]...")
        return 2
    if shutil.which("strace") is None:
        print("SKIPPED: strace is not installed")
        return 77
    chosen = sys.argv[2:] or list(SCENARIOS)
    if any(name not in SCENARIOS for name in chosen):
        print(f"usage: syscall_faults.py path/to/vorn [{'|'.join(SCENARIOS)}]...")
        return 2
    scenarios = [SCENARIOS[name] for name in chosen]
    failures, tried = [], 0
    with tempfile.TemporaryDirectory(prefix="vorn-strace-") as work:
        trace = os.path.join(work, "..", os.path.basename(work) + ".trace")
        probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
        if probe.returncode != 0:
            print(f"SKIPPED: strace cannot trace here ({probe.stderr.decode(errors='replace')})")
            return 77
        for label, args in scenarios:
            out_name = args[1][1:].replace("\\", "/")
            data = prepare(work)
            clean = run(args, work, trace=trace)
            clean_output = read_bytes(os.path.join(work, out_name))
            if clean.returncode != 0:
                failures.append(f"{label}: the run without faults ended with {clean.returncode}")
                continue
            for line in writes_to_searched(trace):
                failures.append(f"{label}: the searched file was written: {line}")
                print("FAIL " + failures[-1])
            before, after = count_calls(trace)
            os.remove(trace)
            points = 0
            outcomes = {}
            for name in SYSCALLS:
                for n, own in enumerate(after.get(name, []), start=1):
                    if not own:
                        continue
                    when = before.get(name, 0) + n
                    faults = ["EIO", "ENOSPC"] if "write" in name else ["EIO"]
                    if name in CRASH_POINTS:
                        faults.append("KILL")
                    for error in faults:
                        prepare(work)
                        action = "signal=KILL" if error == "KILL" else f"error={error}"
                        # A crash point's run is traced: the console's writes are batched by
                        # time, so a run may make fewer calls than the one counted, and a point it
                        # never reached is no failure to be killed at.
                        kill_trace = trace if error == "KILL" else None
                        done = run(args, work, inject=f"{name}:{action}:when={when}",
                                   trace=kill_trace)
                        reached = True
                        if kill_trace is not None:
                            reached = calls_made(kill_trace, name) >= when
                            os.remove(kill_trace)
                        points += 1
                        point = f"{label}: {name} #{n} " + (
                            "is a crash point" if error == "KILL" else f"fails with {error}")
                        out = done.stdout.rstrip(b"\n")
                        problems = []
                        with open(os.path.join(work, "DATA.BIN"), "rb") as f:
                            if f.read() != data:
                                problems.append("the searched file changed")
                        output = os.path.join(work, out_name)
                        output_bytes = open(output, "rb").read() if os.path.exists(output) else None
                        if out_name == "OUT.BIN" and (output_bytes is None or
                                                      not output_bytes.startswith(FORMER)):
                            problems.append("the output file lost its former content")
                        stop = STOP.search(done.stderr)
                        kind = ("completed" if done.returncode == 0 else "message"
                                if done.returncode == 1 else "killed" if error == "KILL"
                                else "run-time error stop")
                        if not reached:
                            kind = "not reached"
                        outcomes[kind] = outcomes.get(kind, 0) + 1
                        if error == "KILL":
                            # Killed at that call: only the files speak, and they must hold.
                            if done.returncode != -9 and reached:
                                problems.append(f"not killed: exit status {done.returncode}")
                        elif done.returncode == 0:
                            if not out.endswith(b"Operazione di ricerca completata"):
                                problems.append("exit code 0 without the summary")
                            if output_bytes != clean_output:
                                problems.append("exit code 0 but the output differs: a failure "
                                                "reported as success")
                        elif done.returncode == 1:
                            last = out.split(b"\n")[-1]
                            if not any(last.startswith(e) or e in out[-300:] for e in ENDINGS):
                                problems.append(f"exit code 1 without a message: {out[-160:]!r}")
                        elif stop is None or int(stop.group(1)) != done.returncode:
                            problems.append(f"exit code {done.returncode} without a run-time "
                                            f"error line naming it: {done.stderr[-200:]!r}")
                        if b"AddressSanitizer" in done.stderr or b"runtime error:" in done.stderr:
                            problems.append("a sanitizer report")
                        if problems:
                            failures.append(point + ": " + "; ".join(problems))
                            print("FAIL " + failures[-1])
            tried += points
            tally = ", ".join(f"{count} {kind}" for kind, count in sorted(outcomes.items()))
            print(f"{label}: {points} fault points tried ({tally})")
    print(f"{tried} fault points tried, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
