#!/usr/bin/env python3
"""The files a run only reads, against the real program: the searched file named as the output
through /dev/fd/N, /proc/self/fd/N and /proc/thread-self/fd/N (with /A, /Q, /R); a symbolic link
to the searched file or to the infile swapped in for the output file at a /P question; the
searched file renamed over at a /P question; the infile as the output file. In each case the
searched file's and the infile's bytes, mode and times stay as they were, and the former content
of the output file is intact. Every change is made at a cue (a question on the screen), never
after a delay. Usage:
    protected_files.py path/to/vorn
"""
import os
import select
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import program_env, read_bytes, write_bytes  # noqa: E402

VORN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None

SAME = b"Il file su cui cercare e quello di outfile, devono essere diversi"
SOURCE_READ = b"Errore nella lettura dall' origine. Operazione abortita."
QUESTION = b"Applicare la copia in questa posizione ? [S,N,esc] "
FORMER = b"former content of the output file\n"

failures = []


def check(name, condition, detail):
    if condition:
        print(f"ok   {name}")
    else:
        failures.append(name)
        print(f"FAIL {name}: {detail}")


def state(path):
    """Bytes, permission bits and times of a file that must stay as it was."""
    info = os.stat(path)
    with open(path, "rb") as f:
        return f.read(), info.st_mode, info.st_mtime_ns, info.st_ctime_ns


def run(args, cwd):
    done = subprocess.run([VORN] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120, env=program_env())
    return done.returncode, done.stdout.rstrip(b"\n")


def run_with_questions(args, cwd, at_question):
    """Runs with keys from a pipe; at each confirmation question calls at_question(n) (n from 1)
    and answers with the key it returns. Returns the exit code and the whole output."""
    proc = subprocess.Popen([VORN] + args, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=program_env())
    seen = b""
    asked = 0
    while True:
        ready = select.select([proc.stdout], [], [], 60)[0]
        if not ready:
            proc.kill()
            proc.wait()
            return None, seen
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        seen += chunk
        while seen.count(QUESTION) > asked:
            asked += 1
            proc.stdin.write(at_question(asked))
            proc.stdin.flush()
    proc.stdin.close()
    proc.stderr.read()
    return proc.wait(), seen.rstrip(b"\n")


def main():
    if not VORN or not os.access(VORN, os.X_OK):
        print("usage: protected_files.py path/to/vorn")
        return 2
    with tempfile.TemporaryDirectory(prefix="vorn-protected-") as work:
        path = lambda name: os.path.join(work, name)

        # The searched file through a descriptor name: the copy would open the search's own file.
        # Which descriptor the search holds is the program's business; every one of the first few
        # is tried, and one of them must be refused.
        # (A search that has read its whole range has closed the file: backwards, the hits of a
        # small file come after that, so the backward runs search about 2 MB with 2000 hits.)
        small = b"xxABCyyABCzz"
        big = (b"ABC" + b"x" * 1000) * 2000
        for form in ("/dev/fd", "/proc/self/fd", "/proc/thread-self/fd"):
            for options, data in (([], small), (["/A"], small), (["/Q"], small),
                                  (["/R", "/N10"], big), (["/R", "/A", "/Q"], big)):
                write_bytes(path("DATA.BIN"), data)
                before = state(path("DATA.BIN"))
                refused = []
                for n in range(3, 7):
                    code, out = run(["DATA.BIN", f"+{form}/{n}", '-"ABC"'] + options, work)
                    if code == 1 and out.endswith(SAME):
                        refused.append(n)
                    if state(path("DATA.BIN")) != before:
                        refused = f"DATA.BIN changed by +{form}/{n} (exit code {code})"
                        break
                check(f"+{form}/N {' '.join(options)}", isinstance(refused, list) and refused,
                      refused if isinstance(refused, str) else "no descriptor name was refused")

        # A symbolic link swapped in for the output file at the second question, to the searched
        # file or to the infile, forwards and backwards: the copy is refused before it writes.
        data = b"..ABC...." * 10
        write_bytes(path("KEY.BIN"), b"ABC")
        for target in ("DATA.BIN", "KEY.BIN"):
            for direction in ([], ["/R"]):
                name = f"a link to {target} swapped in at a question{' backwards' if direction else ''}"
                write_bytes(path("DATA.BIN"), data)
                write_bytes(path("OUT.BIN"), FORMER)
                searched, key = state(path("DATA.BIN")), state(path("KEY.BIN"))

                def swap(n):
                    if n == 2:
                        os.rename(path("OUT.BIN"), path("KEPT.BIN"))
                        os.symlink(target, path("OUT.BIN"))
                    return b"S"

                code, out = run_with_questions(["DATA.BIN", "+OUT.BIN", "-KEY.BIN", "/Q", "/P",
                                                "/N3"] + direction, work, swap)
                check(name, code == 1 and out.endswith(SAME),
                      f"exit code {code}, output ends {out[-160:]!r}")
                check(f"{name}: files kept", state(path("DATA.BIN")) == searched and
                      state(path("KEY.BIN")) == key, "the searched file or the infile changed")
                kept = read_bytes(path("KEPT.BIN"))
                check(f"{name}: output kept", kept == FORMER + b"ABC",
                      f"the output file holds {kept!r}")
                os.remove(path("OUT.BIN"))
                os.remove(path("KEPT.BIN"))

        # The searched file renamed over at the second question: the copy would read another
        # file; it is failure 8, before the output file is touched.
        for direction in ([], ["/R"]):
            name = f"the searched file renamed over{' backwards' if direction else ''}"
            write_bytes(path("DATA.BIN"), data)
            os.link(path("DATA.BIN"), path("ORIGINAL.BIN"))
            write_bytes(path("OTHER.BIN"), b"ABCABCABCABC" * 10)
            write_bytes(path("OUT.BIN"), FORMER)
            searched, other = state(path("DATA.BIN")), state(path("OTHER.BIN"))

            def rename(n):
                if n == 2:
                    os.rename(path("OTHER.BIN"), path("DATA.BIN"))
                return b"S"

            code, out = run_with_questions(["DATA.BIN", "+OUT.BIN", '-"ABC"', "/Q", "/P", "/N3"] +
                                           direction, work, rename)
            check(name, code == 1 and out.endswith(SOURCE_READ),
                  f"exit code {code}, output ends {out[-160:]!r}")
            kept = read_bytes(path("OUT.BIN"))
            check(f"{name}: output kept", kept == FORMER + b"ABC", f"the output holds {kept!r}")
            check(f"{name}: files kept", state(path("ORIGINAL.BIN"))[:3] == searched[:3] and
                  state(path("DATA.BIN"))[:3] == other[:3], "a searched file changed")
            for leftover in ("DATA.BIN", "ORIGINAL.BIN", "OUT.BIN"):
                os.remove(path(leftover))

        # The infile as the output file, under its own name and another.
        write_bytes(path("DATA.BIN"), data)
        os.symlink("KEY.BIN", path("KEYLINK.BIN"))
        for outfile, options in (("KEY.BIN", ["/A"]), ("KEYLINK.BIN", ["/Q"]),
                                 ("key.bin", ["/R", "/A"])):
            name = f"the infile as the output file, named {outfile} {' '.join(options)}"
            key = state(path("KEY.BIN"))
            code, out = run(["DATA.BIN", f"+{outfile}", "-KEY.BIN"] + options, work)
            check(name, code == 1 and out.endswith(SAME),
                  f"exit code {code}, output ends {out[-160:]!r}")
            check(f"{name}: infile kept", state(path("KEY.BIN")) == key, "KEY.BIN changed")

        print(f"{len(failures)} failures")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
