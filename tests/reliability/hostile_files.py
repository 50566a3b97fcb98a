#!/usr/bin/env python3
"""Hostile files against the real program: FIFOs, directories, devices, dangling links, a sparse
file beyond 2 GiB, string files of 0, 255 and 256 bytes, and names with bytes above 127 and
control bytes. Each run has a time limit (a FIFO must never make the program wait), and its exit
code and last rows are checked; the files it must not touch are compared afterwards. Usage:
    hostile_files.py path/to/vorn
"""
import os
import random
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import ENDINGS, ReadGate, program_env, write_bytes  # noqa: E402

VORN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None

NOT_FOUND = b"Non e' stato trovato il file su cui effettuare la ricerca"
# The second row is longer than 80 columns: a pipe receives it as two rows.
GENERIC = (b"Errore generico in scrittura.\n"
           b"Controllare l' esattezza del path e/o del file, e che l' unit\xe0 non sia piena o p\n"
           b"rotetta da scrittura.")
INFILE_SIZE = b"Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes."
RANGE = b"Errore nei valori di /S, /E, /C: almeno uno \xe8 pi\xf9 grande del file d'origine."
DONE = b"Operazione di ricerca completata"

failures = []
runs = 0


def run(name, args, cwd, code, ending, timeout=60, stdin=b""):
    """Runs the program with pipes; checks the exit code and that the output ends with ending."""
    global runs
    runs += 1
    env = program_env()
    try:
        done = subprocess.run([os.fsencode(VORN)] + [os.fsencode(a) for a in args], cwd=cwd, input=stdin, capture_output=True,
                              timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: no end within {timeout} s")
        print(f"FAIL {name}: the program did not end within {timeout} s")
        return None
    out = done.stdout.rstrip(b"\n")
    ok = done.returncode == code and out.endswith(ending)
    if ok:
        print(f"ok   {name} (exit code {done.returncode})")
    else:
        failures.append(name)
        print(f"FAIL {name}: exit code {done.returncode} (expected {code}); output ends "
              f"{out[-240:]!r}; expected it to end {ending!r}; stderr {done.stderr[-200:]!r}")
    return done


def expect(name, condition, detail):
    if not condition:
        failures.append(name)
        print(f"FAIL {name}: {detail}")


def main():
    if not VORN or not os.access(VORN, os.X_OK):
        print("usage: hostile_files.py path/to/vorn")
        return 2
    with tempfile.TemporaryDirectory(prefix="vorn-hostile-") as work:
        path = lambda name: os.path.join(work, name)
        data = b"xxABxx" * 100
        write_bytes(path("DATA.BIN"), data)
        os.mkfifo(path("PIPE"))
        os.mkdir(path("DIR"))
        os.symlink(path("NOWHERE"), path("DANGLING"))

        # Things that are not files, as the searched file: never waited on, never read.
        for what in ("PIPE", "DIR", "DANGLING", "C:\\DEV\\NULL", "\\DEV\\ZERO"):
            run(f"{what} as the searched file", [what, "+OUT.BIN", '-"AB"'], work, 1, NOT_FOUND)
        run("a device with a range as the searched file", ["\\DEV\\ZERO", "+OUT.BIN", '-"AB"',
                                                          "/E100"], work, 1, RANGE)
        # ... as the output file: refused without blocking or writing into them.
        for what in ("PIPE", "DIR", "\\DEV\\FULL", "\\DEV\\NULL"):
            run(f"{what} as the output file", ["DATA.BIN", f"+{what}", '-"AB"'], work, 1, GENERIC)
        # ... as the string file.
        for what in ("PIPE", "DIR", "DANGLING", "\\DEV\\ZERO"):
            run(f"{what} as the string file", ["DATA.BIN", "+OUT.BIN", f"-{what}"], work, 1,
                INFILE_SIZE)
        expect("the output of refused runs", not os.path.exists(path("OUT.BIN")),
               "a refused run created OUT.BIN")
        # A dangling link as the output: the copy goes where the link points, like any writer's.
        done = run("a dangling link as the output file", ["DATA.BIN", "+DANGLING", '-"AB"'], work,
                   0, DONE)
        if done is not None:
            target = path("NOWHERE")
            expect("the dangling link's target", os.path.exists(target) and
                   open(target, "rb").read() == data[2:], "the copy did not land behind the link")

        # The searched file under another name as the output file (a hard link, a symbolic link,
        # a path through its folder): refused, never appended into itself.
        os.link(path("DATA.BIN"), path("HARD.BIN"))
        os.symlink(path("DATA.BIN"), path("SOFT.BIN"))
        same = b"Il file su cui cercare e quello di outfile, devono essere diversi"
        for other in ("HARD.BIN", "SOFT.BIN", ".\\DATA.BIN", "DIR\\..\\DATA.BIN", "data.bin"):
            run(f"the searched file as the output file, named {other}",
                ["DATA.BIN", f"+{other}", '-"AB"', "/A", "/Q"], work, 1, same)

        # String files of 0, 255 and 256 bytes; 255 bytes of every value, 0 and 27 included.
        for size in (0, 256):
            write_bytes(path(f"S{size}.TXT"), b"A" * size)
            run(f"a string file of {size} bytes", ["DATA.BIN", "+OUT.BIN", f"-S{size}.TXT"], work,
                1, INFILE_SIZE)
        every = bytes(range(1, 256))
        write_bytes(path("S255.TXT"), every)
        write_bytes(path("ALL.BIN"), b"\x00" * 3000 + every + b"\x00" * 10)
        done = run("a string file of 255 bytes", ["ALL.BIN", "+S255.OUT", "-S255.TXT", "/N255"],
                   work, 0, DONE)
        if done is not None:
            expect("255-byte hit", b"Posizione del byte *** 3.001" in done.stdout,
                   "the hit at 3.001 was not reported")
            expect("255-byte copy", open(path("S255.OUT"), "rb").read() == every,
                   "the copy of the 255-byte hit differs")

        # Names with bytes above 127: found, shown and created as given.
        high = os.path.join(os.fsencode(work), b"DAT\xe8.BIN")
        write_bytes(high, data)
        args = [b"DAT\xe8.BIN", b"+OUT\xe0.BIN", b'-"AB"']
        done = run("names with bytes above 127", args, work, 0, DONE)
        if done is not None:
            expect("high-byte echo", b"nel file DAT\xe8.BIN" in done.stdout,
                   "the searched file's name is not shown as its bytes")
            out = os.path.join(os.fsencode(work), b"OUT\xe0.BIN")
            expect("high-byte output", os.path.exists(out) and open(out, "rb").read() == data[2:],
                   "the output file with the byte E0 in its name is wrong or missing")
        # Control bytes split a parameter, as blanks do: "DATA.BIN\x01X" is two items.
        run("a control byte inside a parameter", ["DATA.BIN\x01X", "+OUT2.BIN", '-"AB"'], work, 1,
            b"Troppi parametri o parametro errato: X")
        # ... and typed ones are dropped from the interactive line.
        done = run("control bytes in the typed command line", [], work, 0, DONE,
                   stdin=b"\n\n" + b'DATA.BIN +OUT3.\x01BIN -"A\x1bB" /Q2\n')
        if done is not None:
            expect("typed control bytes", os.path.exists(path("OUT3.BIN")),
                   "the typed line did not drop its control bytes")

        # A sparse file beyond 2 GiB: a hit past 2 GiB is found, shown with its separators and
        # copied, forwards and backwards. Sparse: no disk is used for the holes.
        big = path("BIG.BIN")
        position = (2 << 30) + 101  # 1-based
        with open(big, "wb") as f:
            f.truncate((2 << 30) + 4096)
            f.seek(position - 1)
            f.write(b"AB")
        shown = b"Posizione del byte *** 2.147.483.749"
        for direction in ([], ["/R"]):
            name = "a hit beyond 2 GiB" + (" backwards" if direction else "")
            out = "HI.OUT" if not direction else "HIR.OUT"
            done = run(name, ["BIG.BIN", f"+{out}", '-"AB"', "/N2"] + direction, work, 0, DONE,
                       timeout=120)
            if done is not None:
                expect(name, shown in done.stdout, f"the position was not shown as {shown!r}")
                expect(name, open(path(out), "rb").read() == b"AB", "the copied bytes differ")
        expect("the big file", os.path.getsize(big) == (2 << 30) + 4096, "the searched file changed")
        os.remove(big)

        # A searched file that shrinks while it is searched, forwards and backwards: a read
        # error, not a quiet end. The search runs as users' runs do and is held at a read past
        # where the file will end until it has shrunk: whichever thread reads there first, those
        # bytes are read only after the shrink.
        global runs
        for direction in ([], ["/R"]):
            shrink = path("SHRINK.BIN")
            write_bytes(shrink, b"x" * (4 << 20))
            gate = ReadGate(shrink, [2 << 20], alone=False)
            runs += 1
            proc = subprocess.Popen([VORN, "SHRINK.BIN", "+SHRINK.OUT", '-"AB"'] + direction,
                                    cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=program_env(gate.env))
            name = "a searched file that shrinks during the search" + (" backwards" if direction
                                                                        else "")
            try:
                if gate.wait_held(0, main=False):
                    os.truncate(shrink, 1 << 20)
                gate.release_all()
                out, _ = proc.communicate(timeout=60)
                out = out.rstrip(b"\n")
                if proc.returncode == 1 and out.endswith(b"Errore in lettura dal file: SHRINK.BIN"):
                    print(f"ok   {name} (exit code 1)")
                else:
                    expect(name, False, f"exit code {proc.returncode}, output ends {out[-200:]!r}")
            except subprocess.TimeoutExpired:
                proc.kill()
                expect(name, False, "the search did not end")
            finally:
                gate.close()

        # Files the system itself refuses to change (immutable): an output file to append to is
        # refused and kept; a searched file, which is only read, is searched all the same.
        write_bytes(path("LOCKED.BIN"), b"locked former content")
        if subprocess.run(["chattr", "+i", path("LOCKED.BIN")], capture_output=True).returncode:
            print("SKIPPED immutable files: chattr +i is not supported here")
        else:
            try:
                run("an immutable output file with /A", ["DATA.BIN", "+LOCKED.BIN", '-"AB"', "/A"],
                    work, 1, GENERIC)
                # The searched file is only read: an immutable one is searched and copied from.
                run("an immutable searched file", ["LOCKED.BIN", "+LOCKED.OUT", '-"former"', "/N6"],
                    work, 0, b"Operazione di ricerca completata")
                expect("the immutable file", open(path("LOCKED.BIN"), "rb").read() ==
                       b"locked former content", "its content changed")
                expect("the copy from the immutable file",
                       open(path("LOCKED.OUT"), "rb").read() == b"former", "wrong copy")
            finally:
                subprocess.run(["chattr", "-i", path("LOCKED.BIN")])

        # A console that cannot be written: a closed pipe (EPIPE) ends the run quietly by SIGPIPE;
        # a full device (ENOSPC) ends it through the run-time error stop, with that error number.
        for label, errno_value, make in (
                ("a closed pipe", None, lambda: os.pipe()),
                ("a full device", 28, lambda: (None, os.open("/dev/full", os.O_WRONLY)))):
            runs += 1
            reader, writer = make()
            if reader is not None:
                os.close(reader)
            done = subprocess.run([VORN, "DATA.BIN", "+CONSOLE.OUT", '-"AB"'], cwd=work,
                                  stdout=writer, stderr=subprocess.PIPE, timeout=60,
                                  env=program_env())
            os.close(writer)
            name = f"{label} as standard output"
            if errno_value is None:
                ok = done.returncode == -signal.SIGPIPE and done.stderr == b""
            else:
                line = f"Runtime error {errno_value} at ".encode()
                ok = done.returncode == errno_value and line in done.stderr
            if ok:
                print(f"ok   {name} (exit code {done.returncode})")
            else:
                expect(name, False, f"exit code {done.returncode}, stderr {done.stderr[-200:]!r}")

        # Random bytes typed at the interactive prompt through a pipe (seeded, so that a failure
        # can be repeated): the run always ends with the summary or one of its messages.
        endings = ENDINGS + [b"Non \xe8 stato specificato il file su cui effettuare la ricerca.",
                             b"La posizione del byte di inizio \xe8 maggiore di quello della fine.",
                             b"Stringa non valida per il file di output : ",
                             b"Stringa da cercare non valida, in input : ",
                             b"Troppi parametri o parametro errato: ", b"Valore per l' opzione ",
                             b"Opzione ripetuta: ", b"Stringa da cercare mancante",
                             b"Parametri insufficienti. File di out per la copia non specificato.",
                             b"Operazione interrotta dall' utente",
                             b"Tra apici gli argomenti con spazi: '-\"due parole\"' '/Fx\"00 3B\"'", DONE]
        words = [b"DATA.BIN", b"+R.OUT", b'-"AB"', b'-"x"', b"/Q", b"/Q2", b"/R", b"/N3", b"/S2",
                 b"/E9", b"/C4", b"/P", b"/A", b"/I", b"/J", b"-IN", b"S255.TXT", b"+", b"-", b"/"]
        generator = random.Random(1234)
        wrong = 0
        for i in range(200):
            line = b" ".join(generator.choice(words) for _ in range(generator.randint(0, 7)))
            noise = bytes(generator.choice(b"\x08\x7f\x1b\r\x00\xe8 ?/-+\"") for _ in
                          range(generator.randint(0, 4)))
            cut = generator.randint(0, len(line))
            typed = b"kk" + line[:cut] + noise + line[cut:] + b"\n" + b"sn" * generator.randint(0, 3)
            if os.path.exists(path("R.OUT")):
                os.remove(path("R.OUT"))
            runs += 1
            done = subprocess.run([VORN], cwd=work, input=typed, capture_output=True, timeout=60,
                                  env=program_env())
            out = done.stdout.rstrip(b"\n")
            ended = any(e in out[-400:] for e in endings)
            if done.returncode not in (0, 1) or not ended:
                wrong += 1
                expect("random typed line", False, f"{typed!r}: exit code {done.returncode}, "
                       f"output ends {out[-160:]!r}")
        if not wrong:
            print("ok   200 random typed command lines")

        expect("the searched file", open(path("DATA.BIN"), "rb").read() == data,
               "DATA.BIN changed")
        print(f"{runs} runs, {len(failures)} failures")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
