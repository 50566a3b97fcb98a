#!/usr/bin/env python3
"""A disk that fills up under the copy, against the real program.

With a file-size limit (SIGXFSZ ignored, so a write past it is cut short and then fails with
EFBIG) and, where mounting is allowed, on a real 64 KiB tmpfs (a short write, then ENOSPC): the
forward copy must end with "Possibile spazio su disco insufficiente" and the reverse copy's
preparation with "Errore generico in scrittura", exit code 1, an appended output file keeping its
former content in front, then as much of the range as fitted (backwards: of the prepared zeros)
and not a byte more, and the searched file unchanged: under the limit the output ends at the
limit, the first byte that does not fit. The tmpfs part exits 77 (skipped) when mounting is not
allowed here. Usage:
    full_disk.py path/to/vorn limit|tmpfs
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import program_env  # noqa: E402

VORN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
MODE = sys.argv[2] if len(sys.argv) > 2 else "limit"
SHORT = b"Possibile spazio su disco insufficiente. Operazione abortita."
GENERIC = (b"Errore generico in scrittura.\n"
           b"Controllare l' esattezza del path e/o del file, e che l' unit\xe0 non sia piena o p\n"
           b"rotetta da scrittura.")
FORMER = b"former content\n"

failures = []
runs = 0


def limited(size):
    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return preexec


def case(name, args, cwd, out_path, searched_path, former, ending, preexec=None, limit=None):
    global runs
    runs += 1
    if former is not None:
        with open(out_path, "wb") as f:
            f.write(former)
    elif os.path.exists(out_path):
        os.remove(out_path)
    with open(searched_path, "rb") as f:
        searched = f.read()
    env = program_env()
    done = subprocess.run([VORN] + args, cwd=cwd, capture_output=True, timeout=120,
                          preexec_fn=preexec, env=env)
    out = done.stdout.rstrip(b"\n")
    problems = []
    if done.returncode != 1:
        problems.append(f"exit code {done.returncode}")
    if not out.endswith(ending):
        problems.append(f"output ends {out[-200:]!r}")
    with open(out_path, "rb") as f:
        written = f.read()
    front = former or b""
    # The range of the one hit: from "AB" on, /N150000 bytes; backwards only zeros have gone out.
    start = searched.index(b"AB")
    copied = searched[start:start + 150000] if "/R" not in args else bytes(150000)
    if not written.startswith(front):
        problems.append("the former content of the output file is gone")
    elif not copied.startswith(written[len(front):]) or len(written) == len(front) + len(copied):
        problems.append(f"the output holds {len(written) - len(front)} bytes after its former "
                        "content, not a front part of the range")
    if limit is not None and len(written) != limit:
        problems.append(f"the output ends at {len(written)}, not at the limit {limit}")
    with open(searched_path, "rb") as f:
        if f.read() != searched:
            problems.append("the searched file changed")
    if problems:
        failures.append(name)
        print(f"FAIL {name}: " + "; ".join(problems) + f"; stderr {done.stderr[-200:]!r}")
    else:
        print(f"ok   {name}")


def scenarios(label, cwd, searched_name, searched_path, out_path, preexec=None, limit=None):
    base = [searched_name, "+OUT.BIN", '-"AB"', "/N150000"]
    case(f"{label}: forward copy, created", base, cwd, out_path, searched_path, None, SHORT,
         preexec, limit)
    case(f"{label}: forward copy, appended", base + ["/A"], cwd, out_path, searched_path, FORMER,
         SHORT, preexec, limit)
    case(f"{label}: reverse copy, created", base + ["/R"], cwd, out_path, searched_path, None,
         GENERIC, preexec, limit)
    case(f"{label}: reverse copy, appended", base + ["/R", "/A"], cwd, out_path, searched_path,
         FORMER, GENERIC, preexec, limit)


def main():
    if not VORN or not os.access(VORN, os.X_OK):
        print("usage: full_disk.py path/to/vorn")
        return 2
    skipped = False
    with tempfile.TemporaryDirectory(prefix="vorn-disk-") as work:
        searched = os.path.join(work, "DATA.BIN")
        with open(searched, "wb") as f:
            f.write(b"x" * 10 + b"AB" + bytes(i * 7 % 64 for i in range(204800)))

        # A file-size limit of 64 KiB: no mount needed.
        if MODE == "limit":
            scenarios("size limit", work, "DATA.BIN", searched, os.path.join(work, "OUT.BIN"),
                      limited(64 << 10), 64 << 10)
            print(f"{runs} runs, {len(failures)} failures")
            return 1 if failures else 0

        # A real full file system: a 64 KiB tmpfs mounted for the test.
        mnt = os.path.join(work, "mnt")
        os.mkdir(mnt)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                                 capture_output=True)
        if mounted.returncode != 0:
            print("SKIPPED the tmpfs part: mounting is not allowed here "
                  f"({mounted.stderr.decode(errors='replace').strip()})")
            skipped = True
        else:
            try:
                scenarios("64 KiB tmpfs", mnt, "..\\DATA.BIN", searched,
                          os.path.join(mnt, "OUT.BIN"))
            finally:
                subprocess.run(["umount", mnt])
    print(f"{runs} runs, {len(failures)} failures" + (", tmpfs part skipped" if skipped else ""))
    if failures:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
