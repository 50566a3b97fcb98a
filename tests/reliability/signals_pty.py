#!/usr/bin/env python3
"""Signals and keys under a real pseudo-terminal, against the real program.

For each case the program runs on a fresh pty as its controlling terminal, in a temporary
directory; the test waits for a cue on the screen before it sends anything (keys sent before the
program has entered its working mode would be taken by the line discipline), then checks the exit
status and that the terminal's attributes afterwards equal those before. Usage:
    signals_pty.py path/to/vorn
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

# A sanitizer report aborts the run: it can never pass for the program's own exit code 1. (The
# leak check is off: it cannot run under strace, and _exit after a signal skips it anyway.)
SANITIZERS = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
              "UBSAN_OPTIONS": "halt_on_error=1:abort_on_error=1:print_stacktrace=1"}
VORN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
TIMEOUT = 20.0
# Searches here are long because they read the holes of huge sparse files; the faster walks pass
# over holes in no time.
PLAIN_SCAN = {"VORN_SCAN": "plain"}


# A job-control shell in miniature: it leads the pty's session and runs the program as the
# foreground job in a process group of its own, as a login shell does. (A program that led the
# session itself would be an orphaned process group, whose Ctrl+Z the terminal discards.) Its exit
# status is the program's: the same code, or death by the same signal.
JOB_SHELL = r"""
import fcntl, os, resource, signal, sys, termios
os.setsid()
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
signal.signal(signal.SIGINT, signal.SIG_IGN)
signal.signal(signal.SIGTSTP, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpid())
    for s in (signal.SIGTTOU, signal.SIGINT, signal.SIGTSTP):
        signal.signal(s, signal.SIG_DFL)
    # A copy that a signal failed to stop must not fill the disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 30, 4 << 30))
    os.execv(sys.argv[1], sys.argv[1:])
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        continue
    os.tcsetpgrp(0, os.getpgrp())
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))
"""


class Session:
    """The program on a pty of its own, as the foreground process of that terminal."""

    def __init__(self, args, cwd, program=None):
        self.master, self.slave = os.openpty()
        # A terminal as a user's shell leaves it: canonical, echoing, with signals.
        attrs = termios.tcgetattr(self.slave)
        attrs[3] |= termios.ICANON | termios.ECHO | termios.ISIG
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm", **SANITIZERS,
                   **PLAIN_SCAN)
        command = [sys.executable, "-c", JOB_SHELL] + (program or [VORN]) + args
        self.proc = subprocess.Popen(command, cwd=cwd, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                     env=env, close_fds=True)
        self.pid = self.program_pid()
        self.screen = b""

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                self.screen += chunk

    def program_pid(self):
        """The program itself, the one child of the job shell (None when a quick run has ended
        before it could be seen)."""
        end = time.monotonic() + 5
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                return None
            try:
                with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                    children = f.read().split()
                if children:
                    return int(children[0])
            except OSError:
                pass
            time.sleep(0.01)
        raise RuntimeError("the program did not start")

    def signal(self, number):
        if self.pid is not None:
            os.kill(self.pid, number)

    def wait_for(self, cue, timeout=TIMEOUT):
        cue = cue.encode() if isinstance(cue, str) else cue
        end = time.monotonic() + timeout
        while cue not in self.screen:
            if time.monotonic() > end or self.proc.poll() is not None:
                self.read_for(0.1)
                if cue in self.screen:
                    return True
                return False
            self.read_for(0.05)
        return True

    def send(self, data):
        os.write(self.master, data)

    def attributes(self):
        return termios.tcgetattr(self.slave)

    def finish(self, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.read_for(0.05)
        if self.proc.poll() is None:
            self.close()
            return None
        self.read_for(0.1)
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            try:
                self.signal(signal.SIGKILL)
            except OSError:
                pass
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


def stopped(pid, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open(f"/proc/{pid}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        if state in ("T", "t"):
            return True
        time.sleep(0.02)
    return False


class Vt:
    """A terminal of 25 rows by 80 columns, as much of one as the program may use: UTF-8 text,
    carriage return, line feed (scrolling at the bottom), ESC [ n A, ESC [ n C, ESC [ K."""

    def __init__(self, rows=25, columns=80):
        self.rows, self.columns = rows, columns
        self.cells = [[" "] * columns for _ in range(rows)]
        self.x = self.y = 0
        self.pending_wrap = False

    def line_feed(self):
        if self.y < self.rows - 1:
            self.y += 1
        else:
            self.cells = self.cells[1:] + [[" "] * self.columns]

    def play(self, data):
        text = data.decode("utf-8", "replace")
        i = 0
        while i < len(text):
            ch = text[i]
            match = re.match(r"\x1b\[(\d*)([ACK])", text[i:])
            if match:
                count = int(match.group(1) or "1")
                if match.group(2) == "A":
                    self.y = max(0, self.y - count)
                elif match.group(2) == "C":
                    self.x = min(self.columns - 1, self.x + count)
                else:
                    self.cells[self.y][self.x:] = [" "] * (self.columns - self.x)
                self.pending_wrap = False
                i += len(match.group(0))
                continue
            if ch == "\r":
                self.x, self.pending_wrap = 0, False
            elif ch == "\n":
                self.line_feed()
                self.pending_wrap = False
            elif ch >= " ":
                if self.pending_wrap:
                    self.x, self.pending_wrap = 0, False
                    self.line_feed()
                self.cells[self.y][self.x] = ch
                if self.x == self.columns - 1:
                    self.pending_wrap = True
                else:
                    self.x += 1
            i += 1

    def row(self, y):
        return "".join(self.cells[y]).rstrip()

    def text(self):
        return "\n".join(self.row(y) for y in range(self.rows)).rstrip("\n")

    def cursor(self):
        return self.y, self.x + 1


# What a user's shell writes between a stop by Ctrl+Z and the job's return to the foreground.
SHELL_AROUND_STOP = b"^Z\r\n[1]+  Stopped                 vorn\r\n$ fg\r\nvorn\r\n"


def in_working_mode(attrs):
    return not (attrs[3] & termios.ICANON) and not (attrs[3] & termios.ECHO) and attrs[3] & termios.ISIG


class Cases:
    def __init__(self, work):
        self.work = work
        self.failures = []
        self.signals = 0
        self.ran = 0

    def check(self, name, condition, detail=""):
        if not condition:
            self.failures.append(f"{name}: {detail}")
            print(f"FAIL {name}: {detail}")
        return condition

    def run(self, name, args, steps, expect, program=None, after=None):
        """steps(session) drives the run and returns False when a cue did not come; expect is
        the exit status Popen gives (255, 1, 0, or -SIGTERM); after(session), when given, checks
        what the run left once it has ended."""
        self.ran += 1
        session = Session(args, self.work, program)
        try:
            driven = steps(session)
            status = session.finish()
            after_check = after
            after = session.attributes()
            tail = session.screen[-300:].decode("utf-8", "replace")
            ok = self.check(name, driven is not False, f"a cue never came; screen ends {tail!r}")
            ok &= self.check(name, status == expect, f"exit status {status}, expected {expect}; "
                             f"screen ends {tail!r}")
            ok &= self.check(name, after == session.before,
                             "terminal attributes differ after the run")
            if after_check is not None:
                ok &= after_check(session) is not False
            if ok:
                print(f"ok   {name} (exit status {status})")
        finally:
            session.close()


def main():
    if not VORN or not os.access(VORN, os.X_OK):
        print("usage: signals_pty.py path/to/vorn")
        return 2
    with tempfile.TemporaryDirectory(prefix="vorn-signals-") as work:
        data = bytearray(b"x" * 20000)
        for at in (100, 5000, 15000):
            data[at:at + 2] = b"AB"
        with open(os.path.join(work, "DATA.BIN"), "wb") as f:
            f.write(data)
        # A sparse file so large that searching it takes seconds: a signal lands mid-search.
        with open(os.path.join(work, "HUGE.BIN"), "wb") as f:
            f.truncate(64 << 30)
        cases = Cases(work)
        prompt = "[S,N,esc]"
        confirm = ["DATA.BIN", "+OUT.BIN", '-"AB"', "/P", "/Q3"]

        # Every confirmation answered: the run goes on and ends normally.
        def answer_yes_to_the_end(s):
            for _ in range(3):
                if not s.wait_for(prompt):
                    break
                s.screen = b""
                s.send(b"s")
            return s.wait_for("Operazione di ricerca completata")

        def at_prompt_then(action):
            def steps(s):
                if not s.wait_for(prompt):
                    return False
                if not cases.check("working mode", in_working_mode(s.attributes()),
                                   "the terminal is not in non-canonical mode at the prompt"):
                    return False
                return action(s)
            return steps

        def ctrl_c(s):
            cases.signals += 1
            s.send(b"\x03")

        def hangup(s):
            cases.signals += 1
            s.signal(signal.SIGHUP)

        def terminate(s):
            cases.signals += 1
            s.signal(signal.SIGTERM)

        def sigint(s):
            cases.signals += 1
            s.signal(signal.SIGINT)

        cases.run("Ctrl+C at the confirmation", confirm, at_prompt_then(ctrl_c), 255)
        cases.run("SIGINT at the confirmation", confirm, at_prompt_then(sigint), 255)
        cases.run("SIGHUP at the confirmation", confirm, at_prompt_then(hangup), 255)
        cases.run("SIGTERM at the confirmation", confirm, at_prompt_then(terminate),
                  -signal.SIGTERM)
        def esc(s):
            s.send(b"\x1b")
            return s.wait_for("Operazione interrotta dall' utente")

        cases.run("Esc at the confirmation", confirm, at_prompt_then(esc), 1)

        def suspend_and_resume(s):
            if not s.wait_for(prompt):
                return False
            cases.signals += 2
            s.send(b"\x1a")
            if not cases.check("Ctrl+Z", stopped(s.pid), "the program did not stop"):
                return False
            cases.check("Ctrl+Z", s.attributes() == s.before,
                        "the terminal's attributes were not restored while stopped")
            s.signal(signal.SIGCONT)
            time.sleep(0.3)
            cases.check("resumption", in_working_mode(s.attributes()),
                        "after SIGCONT the terminal is not back in the working mode")
            return answer_yes_to_the_end(s)

        cases.run("Ctrl+Z, SIGCONT, then the run goes on", confirm, suspend_and_resume, 0)

        # Alt with a key arrives as ESC and the key: one extended key, neither Esc nor an answer.
        def alt_keys_then_s(s):
            if not s.wait_for(prompt):
                return False
            s.screen = b""
            for alt in (b"\x1bx", b"\x1bs", b"\x1bN"):
                s.send(alt)
                time.sleep(0.3)
                if not cases.check("Alt keys", s.proc.poll() is None and s.screen.strip() == b"",
                                   f"{alt!r} at the confirmation gave {s.screen!r}"):
                    return False
            s.send(b"s")
            return s.wait_for("Operazione di ricerca completata")

        alt_out = os.path.join(work, "ALT.OUT")
        cases.run("Alt+X, Alt+S, Alt+N at the confirmation, then S",
                  ["DATA.BIN", "+ALT.OUT", '-"AB"', "/P", "/N2"], alt_keys_then_s, 0)
        cases.check("Alt keys", os.path.exists(alt_out) and open(alt_out, "rb").read() == b"AB",
                    "the answer S did not copy the hit")

        # After Ctrl+Z and fg the shell has written below the program's rows: the cursor's row is
        # drawn anew from column 1 (the question, a copy's percentage), the cursor where it was.
        def stop_shell_resume(s, label):
            before = s.screen
            cases.signals += 2
            s.send(b"\x1a")
            if not cases.check(label, stopped(s.pid), "the program did not stop"):
                return None
            s.read_for(0.2)
            stop_bytes = s.screen[len(before):]
            s.signal(signal.SIGCONT)
            s.read_for(0.5)
            vt_before = Vt()
            vt_before.play(before + stop_bytes)
            vt = Vt()
            vt.play(s.screen[:len(before) + len(stop_bytes)] + SHELL_AROUND_STOP +
                    s.screen[len(before) + len(stop_bytes):])
            print(f"---- {label}: the terminal before the stop\n{vt_before.text()}\n"
                  f"---- after the shell's lines, fg and the repaint\n{vt.text()}\n----")
            return vt_before, vt

        question = "Applicare la copia in questa posizione ? [S,N,esc]"

        def resume_at_question(s):
            if not s.wait_for(prompt):
                return False
            screens = stop_shell_resume(s, "resumed at a question")
            if screens is None:
                return False
            _, vt = screens
            y, x = vt.cursor()
            cases.check("resumed at a question", vt.row(y) == question and x == len(question) + 2,
                        f"the cursor's row shows {vt.row(y)!r}, the cursor in column {x}")
            return answer_yes_to_the_end(s)

        cases.run("Ctrl+Z and fg at a question repaint it", confirm, resume_at_question, 0)

        def esc_at_help_pause(s):
            if not s.wait_for("-- Continua --"):
                return False
            s.send(b"\x1b")
            return s.wait_for("P = valori predefiniti")

        cases.run("Esc at the help pause of /?", ["/?"], esc_at_help_pause, 1)

        def interactive(s):
            if not s.wait_for("-- Continua --"):
                return False
            s.send(b"\x1b")
            if not s.wait_for("riga di comando"):
                return False
            s.send(b'DATA.BIN +OUT2.BIN -"AB" /Q2\r')
            return s.wait_for("Operazione di ricerca completata")

        cases.run("help pause then a typed command line", [], interactive, 0)

        def during_search(send):
            def steps(s):
                if not s.wait_for("fino al byte"):
                    return False
                time.sleep(0.3)
                if s.proc.poll() is not None or b"completata" in s.screen:
                    return False
                return send(s)
            return steps

        search = ["HUGE.BIN", "+OUT3.BIN", '-"AB"']
        cases.run("Ctrl+C during a search", search, during_search(ctrl_c), 255)
        cases.run("SIGTERM during a search", search, during_search(terminate), -signal.SIGTERM)
        cases.run("SIGHUP during a search", search, during_search(hangup), 255)
        cases.run("Esc during a search", search, during_search(esc), 1)
        # An arrow key sends ESC [ A: one extended key, never an Esc.
        def arrow_then_ctrl_c(s):
            if during_search(lambda s: s.send(b"\x1b[A"))(s) is False:
                return False
            time.sleep(0.3)
            if not cases.check("arrow key", s.proc.poll() is None,
                               "an arrow key ended the search"):
                return False
            ctrl_c(s)

        cases.run("arrow key during a search", search, arrow_then_ctrl_c, 255)

        # A signal that ends the run while the progress shows takes it back first.
        def ctrl_c_over_progress(s):
            if not s.wait_for("Ricerca in corso ... "):
                return False
            ctrl_c(s)

        def no_progress_left(s):
            vt = Vt()
            vt.play(s.screen)
            return cases.check("Ctrl+C over the progress", "Ricerca" not in vt.text(),
                               f"the screen after the run:\n{vt.text()}")

        cases.run("Ctrl+C while the progress shows", search, ctrl_c_over_progress, 255,
                  after=no_progress_left)

        # A copy of many gigabytes from the sparse file: the signal lands while it copies.
        copy = ["HUGE.BIN", "+BIG.OUT", '-"x"', "/S1", "/E2"]
        with open(os.path.join(work, "HUGE.BIN"), "r+b") as f:
            f.write(b"x")

        def during_copy(send):
            def steps(s):
                if not s.wait_for("Copia in corso"):
                    return False
                time.sleep(0.05)
                if b"fatto." in s.screen:
                    return False
                return send(s)
            return steps

        big = os.path.join(work, "BIG.OUT")

        def fresh(steps):
            def wrapped(s):
                return steps(s)
            if os.path.exists(big):
                os.remove(big)
            return wrapped

        cases.run("Ctrl+C during a copy", copy, fresh(during_copy(ctrl_c)), 255)
        cases.run("SIGTERM during a copy", copy, fresh(during_copy(terminate)), -signal.SIGTERM)
        cases.run("SIGHUP during a copy", copy, fresh(during_copy(hangup)), 255)
        cases.run("Esc during a copy", copy, fresh(during_copy(esc)), 1)

        def resume_during_copy(s):
            screens = stop_shell_resume(s, "resumed during a copy")
            if screens is None:
                return False
            _, vt = screens
            y, x = vt.cursor()
            row = vt.row(y)
            match = re.fullmatch(r"Copia in corso di [\d.]+ bytes \.\.\. (\d+)%", row)
            # The copy writes its number, then the '%': the model's cursor is after either.
            cases.check("resumed during a copy", match is not None and x in (len(row), len(row) + 1),
                        f"the cursor's row shows {row!r}, the cursor in column {x}")
            s.send(b"\x1b")
            return s.wait_for("interrotta")

        cases.run("Ctrl+Z and fg during a copy repaint its row", copy,
                  fresh(during_copy(resume_during_copy)), 1)
        if os.path.exists(big):
            os.remove(big)

        # A reader that goes away: the run ends by SIGPIPE, quietly, with its files kept. The hit
        # at the start is copied and shown at once; the summary comes after the long scan.
        with open(os.path.join(work, "PIPE.BIN"), "wb") as f:
            f.write(b"AB")
            f.truncate(1 << 30)
        pipeline = ["/bin/bash", "-c",
                    f"{VORN} PIPE.BIN +PIPE.OUT '-\"AB\"' /N2 /Q2 2>PIPE.ERR | head -1; "
                    "exit ${PIPESTATUS[0]}"]
        cases.run("| head -1: ends by SIGPIPE", [], lambda s: None, 128 + signal.SIGPIPE,
                  program=pipeline)
        for name, expected in (("PIPE.ERR", b""), ("PIPE.OUT", b"AB")):
            with open(os.path.join(work, name), "rb") as f:
                content = f.read()
            cases.check("| head -1", content == expected, f"{name} holds {content[:200]!r}")

        # A long search shows its progress on a terminal and leaves no trace of it: the final
        # screen is the rows a pipe receives. The file grows until a search of it takes seconds.
        # Every run starts with the file out of the page cache: a file searched a moment ago is
        # searched several times faster, and an optimised build then finishes a file that took
        # seconds to time before the quiet second after which progress shows. It starts at 4 GiB
        # so that a busy machine, which slows the timed runs, cannot stop the growth at a file
        # an optimised build searches in a fraction of a second.
        scan = os.path.join(work, "SCAN.BIN")

        def out_of_the_page_cache():
            fd = os.open(scan, os.O_RDONLY)
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)

        size = 4 << 30
        while True:
            with open(scan, "wb") as f:
                f.truncate(size)
            started = time.monotonic()
            piped = {}
            for extra in ([], ["/R"]):
                out_of_the_page_cache()
                piped[tuple(extra)] = subprocess.run(
                    [VORN, "SCAN.BIN", "+SCAN.OUT", '-"AB"'] + extra, cwd=work,
                    stdin=subprocess.DEVNULL, capture_output=True,
                    env=dict(os.environ, **SANITIZERS, **PLAIN_SCAN), timeout=300).stdout
            if time.monotonic() - started >= 5.0 or size >= 64 << 30:
                break
            size *= 4

        def progress_leaves_no_trace(extra):
            def after(s):
                name = "search progress" + (" with /R" if extra else "")
                shown = [int(p) for p in re.findall(rb"Ricerca in corso \.\.\. (\d+)%", s.screen)]
                ok = cases.check(name, shown != [], "no progress was shown")
                ok &= cases.check(name, shown == sorted(shown) and all(0 <= p <= 100 for p in shown),
                                  f"the percentages shown were {shown}")
                ok &= cases.check(name, any(p < 100 for p in shown) and max(shown, default=0) > 0,
                                  f"the percentages shown were {shown}")
                vt = Vt()
                vt.play(s.screen)
                model = piped[tuple(extra)].decode("cp1252")
                rows = "\n".join(row.rstrip() for row in model.split("\n")).rstrip("\n")
                ok &= cases.check(name, vt.text() == rows,
                                  f"the screen\n{vt.text()}\nis not the rows\n{model}")
                ok &= cases.check(name, vt.cursor() == (model.count("\n"), 1),
                                  f"the cursor stands at {vt.cursor()}")
                return ok
            return after

        for extra in ([], ["/R"]):
            out_of_the_page_cache()
            cases.run("a long search shows its progress" + (" with /R" if extra else ""),
                      ["SCAN.BIN", "+SCAN.OUT", '-"AB"'] + extra,
                      lambda s: s.wait_for("Operazione di ricerca completata", timeout=300), 0,
                      after=progress_leaves_no_trace(extra))
        os.remove(scan)

        # A search string of terminal controls, from a string file: shown, never obeyed.
        controls = b"\x1b[2J\x1b]0;title\x07\x1b[31m\x9b2J"
        with open(os.path.join(work, "CTRL.TXT"), "wb") as f:
            f.write(controls)

        def controls_shown(s):
            if not s.wait_for("Operazione di ricerca completata"):
                return False
            for sequence in (b"\x1b[2J", b"\x1b]0;", b"\x07", b"\x1b[31m", b"\x9b"):
                cases.check("terminal controls in the string", sequence not in s.screen,
                            f"{sequence!r} reached the terminal raw")

        cases.run("a search string of terminal controls", ["DATA.BIN", "+CTRL.OUT", "-CTRL.TXT"],
                  controls_shown, 0)

        # The other ways out: a fatal error, and the run-time error stop (a cut of the output that
        # fails, made to fail by strace), give the terminal back too.
        cases.run("a fatal error", ["MISSING.BIN", "+OUT4.BIN", '-"AB"'],
                  lambda s: s.wait_for("Non e' stato trovato"), 1)
        if shutil.which("strace"):
            strace = [shutil.which("strace"), "-f", "-qq", "-o", "/dev/null", "-e", "inject=ftruncate:error=EIO",
                      VORN]
            cases.run("the run-time error stop", ["DATA.BIN", "+OUT5.BIN", '-"AB"', "/N1"],
                      lambda s: s.wait_for("Runtime error 5 at"), 5, program=strace)

        print(f"{cases.ran} runs, {cases.signals} signals sent, {len(cases.failures)} failures")
        return 1 if cases.failures else 0


if __name__ == "__main__":
    sys.exit(main())
