"""What the scripts that run the real program share: the sanitizer environment, a job-control
shell on a pseudo-terminal, a terminal model, the read gate and the case runner.

A script built on it:

    from vorn_scripts import Script
    script = Script()

    @script.case
    def ctrl_c_at_the_question(t):       # t: a Trial, in a fresh temporary directory
        t.write("DATA.BIN", b"..AB..")
        t.run([...], steps, expect=255)

    if __name__ == "__main__":
        script.main()

    script.py path/to/vorn            every case, one after the other
    script.py path/to/vorn CASE...    the cases named
    script.py --list                  the cases' names, one a line (CMake makes a test of each)

Every wait here waits for a cue (a text on the screen, a report of the shell, a read held at the
gate) and is bounded only by a generous time-out against a hung program: no check passes or fails
by how fast the machine is.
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
import traceback

# A sanitizer report aborts the run: it can never pass for the program's own exit code 1. (The
# leak check is off: it cannot run under strace, and _exit after a signal skips it anyway. The
# link order is not verified: the read gate is preloaded in front of the runtime on purpose.)
SANITIZERS = {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1:verify_asan_link_order=0",
              "UBSAN_OPTIONS": "halt_on_error=1:abort_on_error=1:print_stacktrace=1",
              "TSAN_OPTIONS": "halt_on_error=1:abort_on_error=1"}
# Bounds a wait for a cue: only a hung program, or one that never shows the cue, reaches it.
TIMEOUT = float(os.environ.get("VORN_CUE_TIMEOUT", "60"))
SKIPPED = 77

# Rows (or row starts) that may close a run ending with exit code 1.
ENDINGS = [
    b"Errore in lettura dal file: ", b"Controllarne gli attributi e l' esistenza.",
    b"Errore nella lettura dall' origine. Operazione abortita.",
    b"Errore nella scrittura della destinazione. Operazione abortita.",
    b"rotetta da scrittura.", b"Possibile spazio su disco insufficiente. Operazione abortita.",
    b"Errore nell' apertura del file d' origine.",
    b"Errore nella chiusura del file di destinazione. Possibile perdita di dati.",
    b"Errore nella chiusura del file di Reverse. Operazione abortita.",
    b"Non e' stato trovato il file su cui effettuare la ricerca",
    b"Errore nei valori di /S, /E, /C: almeno uno \xe8 pi\xf9 grande del file d'origine.",
    b"File di destinazione gi\xe0 presente: ",
    b"Il file contenete la stringa da cercare deve occupare tra 1 e 255 bytes.",
    b"Errore nel caricare il file contenete la stringa da cercare : ",
    b"Il file su cui cercare e quello di outfile, devono essere diversi",
    b"L' ultima posizione \xe8 troppo grande per copiare i ",
]


def write_bytes(path, data):
    """Makes the file at path hold data (created or emptied first)."""
    with open(path, "wb") as f:
        f.write(data)


def read_bytes(path):
    """What the file at path holds, or None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def program_env(*extras, **variables):
    """The environment for a run of the program: this one, the sanitizers' options, then each
    mapping given and the variables named."""
    env = dict(os.environ, **SANITIZERS)
    for extra in extras:
        env.update(extra)
    env.update(variables)
    return env


# A job-control shell in miniature: it leads the pty's session and runs the program as the
# foreground job in a process group of its own, as a login shell does. (A program that led the
# session itself would be an orphaned process group, whose Ctrl+Z the terminal discards.) It
# reports on the descriptor named first ("pid N", "stopped S", then "exit C" or "signal S"), and
# its own exit status is the program's: the same code, or death by the same signal.
JOB_SHELL = r"""
import fcntl, os, resource, signal, sys, termios
report = int(sys.argv[1])
os.setsid()
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
for s in (signal.SIGTTOU, signal.SIGINT, signal.SIGTSTP, signal.SIGQUIT):
    signal.signal(s, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.close(report)
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpid())
    for s in (signal.SIGTTOU, signal.SIGINT, signal.SIGTSTP, signal.SIGQUIT, signal.SIGPIPE):
        signal.signal(s, signal.SIG_DFL)
    # A copy that a signal failed to stop must not fill the disk; a crash leaves no core.
    resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 30, 4 << 30))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.execv(sys.argv[2], sys.argv[2:])
os.write(report, b"pid %d\n" % pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.write(report, b"stopped %d\n" % os.WSTOPSIG(status))
        continue
    os.tcsetpgrp(0, os.getpgrp())
    if os.WIFSIGNALED(status):
        os.write(report, b"signal %d\n" % os.WTERMSIG(status))
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    os.write(report, b"exit %d\n" % os.WEXITSTATUS(status))
    sys.exit(os.WEXITSTATUS(status))
"""


def wait_until(condition, timeout=TIMEOUT, step=0.01):
    """Polls condition until it holds; False when the time-out came first."""
    end = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(step)
    return True


class Session:
    """A command on a pty of its own, as the foreground job of that terminal, the terminal as a
    user's shell leaves it (canonical, echoing, with signals) unless attributes are given."""

    def __init__(self, command, cwd, env=None, canonical=True):
        self.master, self.slave = os.openpty()
        if canonical:
            attrs = termios.tcgetattr(self.slave)
            attrs[3] |= termios.ICANON | termios.ECHO | termios.ISIG
            termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)
        report_read, report_write = os.pipe()
        env = dict(env if env is not None else program_env())
        # The shell is python: in a locale it lacks, it would put LC_CTYPE=C.UTF-8 into the
        # environment the program inherits.
        env.setdefault("PYTHONCOERCECLOCALE", "0")
        self.proc = subprocess.Popen([sys.executable, "-c", JOB_SHELL, str(report_write)] + command,
                                     cwd=cwd, stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, env=env,
                                     close_fds=True, pass_fds=(report_write,))
        os.close(report_write)
        self.reports = report_read
        self.pending_reports = b""
        self.ended = None  # the shell's last report: "exit C" or "signal S"
        self.screen = b""
        first = self.report()
        if not first.startswith("pid "):
            raise RuntimeError(f"the job shell reported {first!r}")
        self.pid = int(first.split()[1])

    def pump(self, timeout):
        """Takes what the terminal shows, waiting up to timeout for it."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return False
            self.screen += chunk
            return bool(chunk)
        return False

    def drain(self):
        """Takes everything the terminal holds now, waiting for nothing more."""
        while self.pump(0):
            pass

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.02)

    def report(self, timeout=TIMEOUT):
        """The shell's next report (a line), the screen read meanwhile; "" after the time-out."""
        end = time.monotonic() + timeout
        while b"\n" not in self.pending_reports:
            left = end - time.monotonic()
            if left <= 0:
                return ""
            ready, _, _ = select.select([self.reports, self.master], [], [], min(left, 0.05))
            if self.master in ready:
                self.pump(0)
            if self.reports in ready:
                chunk = os.read(self.reports, 256)
                if not chunk:
                    return ""
                self.pending_reports += chunk
        line, _, self.pending_reports = self.pending_reports.partition(b"\n")
        line = line.decode()
        if line.startswith(("exit ", "signal ")):
            self.ended = line
        return line

    def running(self):
        return self.proc.poll() is None

    def wait_for(self, cue, timeout=TIMEOUT, start=0):
        """Whether cue (text or bytes) shows on the screen, from byte start of it, before the
        time-out or the end of the run."""
        cue = cue.encode() if isinstance(cue, str) else cue
        end = time.monotonic() + timeout
        while cue not in self.screen[start:]:
            if not self.running():
                while self.pump(0.05):
                    pass
                return cue in self.screen[start:]
            if time.monotonic() > end:
                return False
            self.pump(0.05)
        return True

    def wait_for_match(self, pattern, timeout=TIMEOUT, start=0):
        """The first match of the regular expression (bytes) on the screen from start, or None."""
        found = []

        def matched():
            found[:] = [re.search(pattern, self.screen[start:])]
            return found[0] is not None
        end = time.monotonic() + timeout
        while not matched():
            if not self.running() or time.monotonic() > end:
                while self.pump(0.05):
                    pass
                return re.search(pattern, self.screen[start:])
            self.pump(0.05)
        return found[0]

    def send(self, data):
        os.write(self.master, data)

    def signal(self, number):
        os.kill(self.pid, number)

    def attributes(self):
        return termios.tcgetattr(self.slave)

    def finish(self, timeout=TIMEOUT):
        """The exit status as Popen gives it (a code, or minus the signal), the rest of the screen
        read; None when the run did not end within the time-out (it is killed then)."""
        end = time.monotonic() + timeout
        while self.running() and time.monotonic() < end:
            self.pump(0.05)
        if self.running():
            self.kill()
            return None
        while self.pump(0.05):
            pass
        return self.proc.returncode

    def kill(self):
        if self.running():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.kill()
        self.proc.wait()

    def close(self):
        self.kill()
        for fd in (self.master, self.slave, self.reports):
            try:
                os.close(fd)
            except OSError:
                pass


def stopped(pid, timeout=TIMEOUT):
    """Whether the process is (or comes to be) stopped."""
    def state():
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    return wait_until(lambda: state() in ("T", "t"), timeout)


# The system calls in which a program waits for its keys (poll, ppoll, read), by machine.
_KEY_WAITS = {"x86_64": {"7", "271", "0"}, "aarch64": {"73", "63"}}


def waiting_for_keys(pid):
    """Whether the process sleeps in a call that waits for input (as at a question, once it has
    drawn it and armed everything for its key); True where this cannot be told."""
    waits = _KEY_WAITS.get(os.uname().machine)
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return True
    return waits is None or (call in waits and state == "S")


def in_working_mode(attrs):
    """The terminal as the program sets it while it runs: no line editing, no echo, signals."""
    return not (attrs[3] & termios.ICANON) and not (attrs[3] & termios.ECHO) and attrs[3] & termios.ISIG


class ReadGate:
    """Holds the program's reads of one file at the offsets given, each until it is released
    (tests/support/gate/read_gate.cpp, preloaded; its path comes in VORN_READ_GATE). Gate i holds
    every read whose stretch covers offsets[i]; once released it holds nothing again. With alone,
    the run gets no second descriptor of the file, as at the descriptor limit, so that it scans
    nothing ahead on threads of its own: the gates then hold its main thread, which also looks at
    the keys and shows the progress. Without it the run searches as users' runs do, and a read
    held may be any thread's. To the program's console each gate stands for step seconds: its
    clock moves on that much as the gate lets the read go, so that what the program does after
    a while (the progress after a quiet second, a redraw, output held back) comes within a few
    gates, and no test waits on the clock for it."""

    def __init__(self, path, offsets, alone=True, step=0.05):
        shim = os.environ.get("VORN_READ_GATE")
        if not shim or not os.path.exists(shim):
            raise RuntimeError("VORN_READ_GATE does not name the built read gate "
                               "(build/<dir>/tests/vorn_read_gate.so)")
        self.offsets = list(offsets)
        self.dir = tempfile.mkdtemp(prefix="vorn-gate-")
        os.mkfifo(os.path.join(self.dir, "reached"))
        # Read and write ends in one: opening never waits, and the shim's writes never fail.
        self.reached = os.open(os.path.join(self.dir, "reached"), os.O_RDWR | os.O_NONBLOCK)
        self.releases = []
        for i in range(len(self.offsets)):
            name = os.path.join(self.dir, f"release.{i}")
            os.mkfifo(name)
            self.releases.append(os.open(name, os.O_RDWR))
        self.pending = b""
        self.held = []  # (gate, by the main thread), in the order reported
        self.env = {"LD_PRELOAD": shim, "VORN_GATE_FILE": os.path.abspath(path),
                    "VORN_GATE_AT": ",".join(str(o) for o in self.offsets), "VORN_GATE_DIR": self.dir,
                    "VORN_GATE_STEP_MS": str(round(step * 1000))}
        if alone:
            self.env["VORN_GATE_ALONE"] = "1"

    def take_reports(self, timeout):
        ready, _, _ = select.select([self.reached], [], [], timeout)
        if ready:
            try:
                self.pending += os.read(self.reached, 4096)
            except BlockingIOError:
                pass
        while b"\n" in self.pending:
            line, _, self.pending = self.pending.partition(b"\n")
            gate, _, who = line.decode().split()
            self.held.append((int(gate), who == "main"))

    def holding(self, gate, main=True):
        """Whether gate holds a read (of the main thread, unless main is False)."""
        return any(g == gate and (m or not main) for g, m in self.held)

    def wait_held(self, gate, session=None, timeout=TIMEOUT, main=True):
        """Waits until gate holds a read, reading the screen meanwhile; False when the run ended
        or the time-out came first."""
        end = time.monotonic() + timeout
        while not self.holding(gate, main):
            if session is not None:
                session.pump(0)
                if not session.running():
                    return False
            if time.monotonic() > end:
                return False
            self.take_reports(0.02)
        return True

    def release(self, gate):
        if self.releases[gate] is not None:
            os.close(self.releases[gate])
            self.releases[gate] = None

    def release_all(self):
        for gate in range(len(self.releases)):
            self.release(gate)

    def close(self):
        self.release_all()
        os.close(self.reached)
        shutil.rmtree(self.dir, ignore_errors=True)


def advance(session, gate, until, main=True, last=None):
    """Lets the run through the gates one by one, in the order of gate.offsets (the order the run
    reaches them), until until(session) holds while a gate holds the run; returns that gate, or
    None once the run has passed every gate or ended first. Each gate moves the console's clock
    on by the gate's step, so what the run does after a while (a look at the keys, output held
    back, the progress after a quiet second) comes within a few gates, however fast it reads.
    Gate last, when given, is not opened: the cue is waited for there."""
    for i in range(len(gate.offsets)):
        if not gate.wait_held(i, session, main=main):
            return None
        session.drain()
        if i == last:
            wait_until(lambda: (session.pump(0), until(session))[1])
        if until(session):
            return i
        if i == last:
            return None
        gate.release(i)
    return None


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
        return self

    def row(self, y):
        return "".join(self.cells[y]).rstrip()

    def text(self):
        return "\n".join(self.row(y) for y in range(self.rows)).rstrip("\n")

    def cursor(self):
        return self.y, self.x + 1


class Trial:
    """One case's run: its temporary directory, the program, and its findings."""

    def __init__(self, name, program, work):
        self.name, self.vorn, self.work = name, program, work
        self.failures = []

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data=b"", size=None):
        """A file of the case; with size, sparse beyond data."""
        with open(self.path(name), "wb") as f:
            f.write(data)
            if size is not None:
                f.truncate(size)
        return self.path(name)

    def check(self, condition, detail, what=None):
        if not condition:
            label = f"{self.name}: {what}" if what else self.name
            self.failures.append(f"{label}: {detail}")
            print(f"FAIL {label}: {detail}")
        return bool(condition)

    def session(self, args, program=None, env=None):
        return Session((program or [self.vorn]) + args, self.work,
                       env if env is not None else program_env())

    def run(self, args, steps, expect, program=None, after=None, gate=None):
        """Runs the program (or the command given) on a fresh terminal: steps(session) drives it
        and returns False when a cue did not come; expect is the exit status Popen gives (255, 1,
        0, or -SIGTERM); after(session), when given, checks what the run left. The terminal's
        attributes afterwards must equal those before. Returns the session, ended."""
        env = program_env(gate.env) if gate is not None else program_env()
        session = self.session(args, program, env)
        try:
            driven = steps(session)
            if gate is not None:
                gate.release_all()
            status = session.finish()
            tail = session.screen[-300:].decode("utf-8", "replace")
            ok = self.check(driven is not False, f"a cue never came; screen ends {tail!r}")
            ok &= self.check(status == expect, f"exit status {status}, expected {expect}; "
                             f"screen ends {tail!r}")
            ok &= self.check(session.attributes() == session.before,
                             "terminal attributes differ after the run")
            if after is not None:
                ok &= after(session) is not False
            if ok:
                print(f"ok   {self.name} (exit status {status})")
        finally:
            session.close()
            if gate is not None:
                gate.close()
        return session


class Script:
    """A script's cases by name, each run in a temporary directory of its own."""

    def __init__(self, usage=None):
        self.cases = {}
        self.usage = usage

    def case(self, function):
        self.cases[function.__name__] = function
        return function

    def main(self, argv=None):
        argv = sys.argv[1:] if argv is None else argv
        if argv[:1] == ["--list"]:
            print("\n".join(self.cases))
            return 0
        if not argv or not os.access(argv[0], os.X_OK):
            print(self.usage or f"usage: {os.path.basename(sys.argv[0])} path/to/vorn [CASE...]")
            return 2
        program = os.path.abspath(argv[0])
        names = argv[1:] or list(self.cases)
        failures = skipped = 0
        for name in names:
            if name not in self.cases:
                print(f"FAIL no case {name!r}")
                failures += 1
                continue
            with tempfile.TemporaryDirectory(prefix=f"vorn-{name[:20]}-") as work:
                trial = Trial(name, program, work)
                try:
                    outcome = self.cases[name](trial)
                except Exception:
                    traceback.print_exc()
                    trial.failures.append(f"{name}: an exception")
                    outcome = None
                if outcome == SKIPPED and not trial.failures:
                    skipped += 1
                failures += len(trial.failures)
        print(f"{len(names)} cases, {failures} failures" + (f", {skipped} skipped" if skipped else ""))
        if failures:
            return 1
        return SKIPPED if skipped == len(names) else 0


def exit_with(script):
    sys.exit(script.main())

