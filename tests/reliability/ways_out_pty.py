#!/usr/bin/env python3
"""The standard descriptors, the signals and a pager, against the real program on a pseudo-terminal
that is its controlling terminal. One case per run, so that each is its own test:
    ways_out_pty.py path/to/vorn path/to/hold_reads.so CASE
Every case compares the terminal's attributes after the run with those before it. A case that
needs the search still running when its signal arrives holds it: the library preloaded from
hold_reads.so lets no read of the searched file finish once the progress has shown. Cases that
need a program this machine lacks exit with 77 (skipped).
"""
import os
import resource
import shutil
import signal
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import vorn_scripts as shared  # noqa: E402  (the pty session, the screen player)

VORN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
HOLD = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
QUESTION = "Applicare la copia in questa posizione ? [S,N,esc]"
PROGRESS = "Ricerca in corso ... "
SKIP = 77


def session(args, work, program=None):
    """The program (or the command given) with the arguments, on a terminal of its own."""
    return shared.Session((program or [VORN]) + args, work, shared.program_env())


failures = []


def check(condition, detail):
    if not condition:
        failures.append(detail)
        print(f"FAIL {detail}")
    return condition


def finish_and_compare(session, expect):
    """Waits for the end of the run; checks its status and the terminal's attributes."""
    status = session.finish()
    tail = session.screen[-400:].decode("utf-8", "replace")
    check(status == expect, f"exit status {status}, expected {expect}; screen ends {tail!r}")
    if status is not None:  # else the session is closed already
        check(session.attributes() == session.before,
              "the terminal's attributes differ after the run")
    return status


def close(session):
    """Ends the session; finish() has closed it already when the run did not end in time."""
    try:
        session.close()
    except OSError:
        pass


def finish_with_copies(session, work, copied):
    """The run ends with status 0 and the terminal as it was; O.BIN holds what its copies wrote."""
    finish_and_compare(session, 0)
    close(session)
    check(read(work, "O.BIN") == copied, f"O.BIN holds {read(work, 'O.BIN')!r}")


def screen_text(session):
    vt = shared.Vt()
    vt.play(session.screen)
    return vt


def write(work, name, data):
    shared.write_bytes(os.path.join(work, name), data)


def read(work, name):
    return shared.read_bytes(os.path.join(work, name))


# A program that sets the given signals to be ignored, then runs the rest of its arguments: what a
# caller such as nohup, or a shell starting a background job without job control, leaves behind.
IGNORING = r"""
import os, signal, sys
for name in sys.argv[1].split(","):
    signal.signal(getattr(signal, name), signal.SIG_IGN)
os.execv(sys.argv[2], sys.argv[2:])
"""


def ignoring(names):
    return [sys.executable, "-c", IGNORING, ",".join(names), VORN]


def snapshot(work, name):
    """What must never change of a file the run only reads: its bytes, mode and times."""
    info = os.stat(os.path.join(work, name))
    return read(work, name), info.st_mode, info.st_mtime_ns, info.st_ctime_ns


def check_unchanged(work, name, before):
    check(snapshot(work, name) == before, f"{name} was changed by the run")


def at_question(work, args, program=None):
    """The run started and waiting at its first question; None (and a failure) when it never
    asked."""
    s = session(args, work, program=program)
    if not check(s.wait_for(QUESTION), "the question never came"):
        close(s)
        return None
    return s


def data_with_hits(work):
    data = bytearray(b"x" * 6000)
    for at in (100, 3000):
        data[at:at + 2] = b"AB"
    write(work, "DATA.BIN", bytes(data))
    return data


# ---- descriptors closed at the start -------------------------------------------------------------

def closed(work, redirections, args):
    """The program run by a shell that closes some of 0, 1, 2 first (exec keeps the pid)."""
    script = f'exec "$@" {redirections}'
    return session(args, work, program=["/bin/sh", "-c", script, "sh", VORN])


def case_stdout_closed(work):
    # With 1 closed, the first file the run opens took its number and got the echo's rows.
    data = data_with_hits(work)
    searched = snapshot(work, "DATA.BIN")
    write(work, "O.BIN", b"FORMER CONTENT")
    s = closed(work, "</dev/null >&-", ["DATA.BIN", "+O.BIN", '-"AB"', "/R", "/A", "/E5000", "/N4"])
    finish_and_compare(s, 0)
    close(s)
    check_unchanged(work, "DATA.BIN", searched)
    check(read(work, "O.BIN") == b"FORMER CONTENT" + data[3000:3004],
          f"O.BIN holds {read(work, 'O.BIN')!r}")


def case_stderr_closed(work):
    # With 2 closed and the output failing, the run-time error's line went into the output file.
    data = data_with_hits(work)
    searched = snapshot(work, "DATA.BIN")
    write(work, "O.BIN", b"FORMER CONTENT")
    s = closed(work, ">/dev/full 2>&-", ["DATA.BIN", "+O.BIN", '-"AB"', "/A", "/N4"])
    finish_and_compare(s, 28)  # ENOSPC: the console's write to /dev/full
    close(s)
    check_unchanged(work, "DATA.BIN", searched)
    out = read(work, "O.BIN")
    check(out in (b"FORMER CONTENT", b"FORMER CONTENT" + data[100:104]), f"O.BIN holds {out!r}")


def case_stdin_closed(work):
    # With 0 closed, the searched file's first byte ('s') answered the question.
    write(work, "DATA.BIN", b"s" + b"x" * 99 + b"AB" + b"x" * 100)
    searched = snapshot(work, "DATA.BIN")
    s = closed(work, "<&-", ["DATA.BIN", "+O.BIN", '-"AB"', "/P", "/N2"])
    if not check(s.wait_for(QUESTION), "the question never came"):
        close(s)
        return
    finish_and_compare(s, 1)  # no keys at all: the question is answered with Esc
    text = screen_text(s).text()
    close(s)
    check("Operazione interrotta dall' utente" in text, f"the screen:\n{text}")
    check(read(work, "O.BIN") is None, "a copy was made")
    check_unchanged(work, "DATA.BIN", searched)


# ---- signals the caller ignores -----------------------------------------------------------------

def ignored_case(name, send):
    def run(work):
        data_with_hits(work)
        s = at_question(work, ["DATA.BIN", "+O.BIN", '-"AB"', "/P", "/Q2", "/N2"],
                        program=ignoring([name]))
        if s is None:
            return
        send(s, getattr(signal, name))
        # An ignored signal is dropped when it is sent; a caught one would end the run before the
        # answer is read.
        s.screen = b""
        s.send(b"s")
        if check(s.wait_for(QUESTION), f"the run did not go on after {name}"):
            s.send(b"s")
        finish_with_copies(s, work, b"ABAB")
    return run


def held_session(work, args, program=None, **hold):
    """The run with the hold library preloaded, set up by the VORN_HOLD_* variables given."""
    variables = dict(LD_PRELOAD=HOLD, **{f"VORN_HOLD_{key.upper()}": value
                                         for key, value in hold.items()})
    os.environ.update(variables)
    try:
        return session(args, work, program=program)
    finally:
        for key in variables:
            del os.environ[key]


def wait_held(session, note, what):
    """Waits until the hold library notes a held read; False (and a failure) when none comes."""
    end = time.monotonic() + shared.TIMEOUT
    while not os.path.exists(note) and session.proc.poll() is None and time.monotonic() < end:
        session.read_for(0.02)
    if not check(os.path.exists(note), what):
        close(session)
        return False
    return True


def case_nohup(work):
    # Under nohup a hang-up must not end the run. The run is held at its first read, its
    # handlers in place, when the signal comes.
    if shutil.which("nohup") is None:
        print("skipped: no nohup here")
        sys.exit(SKIP)
    data = data_with_hits(work)
    searched = snapshot(work, "DATA.BIN")
    go, note = os.path.join(work, "GO"), os.path.join(work, "HELD")
    s = held_session(work, ["DATA.BIN", "+O.BIN", '-"AB"', "/Q2", "/N4"],
                     program=[shutil.which("nohup"), VORN], until=go, note=note)
    if not wait_held(s, note, "the run never reached its first read"):
        return
    s.signal(signal.SIGHUP)
    write(work, "GO", b"")
    finish_and_compare(s, 0)
    close(s)
    shown = read(work, "nohup.out") or b""
    check(b"Operazione di ricerca completata" in shown, f"nohup.out holds {shown!r}")
    check(read(work, "O.BIN") == data[100:104] + data[3000:3004],
          f"O.BIN holds {read(work, 'O.BIN')!r}")
    check_unchanged(work, "DATA.BIN", searched)


def by_kill(session, number):
    session.signal(number)


def by_key(key):
    def send(session, number):
        session.send(key)
    return send


# ---- signals that end the run -------------------------------------------------------------------

# The faults of a program (SIGSEGV, SIGBUS, SIGFPE, SIGILL) sent by kill end the run as any other:
# only one the kernel raised for a failing instruction goes back to it.
ENDING = ["SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGABRT",
          "SIGTRAP", "SIGSYS", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL",
          "SIGRTMIN", "SIGRTMAX"]


def ending_at_question(name, send, wait_for_key=True):
    def run(work):
        data_with_hits(work)
        s = at_question(work, ["DATA.BIN", "+O.BIN", '-"AB"', "/P", "/N2"])
        if s is None:
            return
        if wait_for_key:
            # The question shows a moment before the program waits for its key: the signal comes
            # once it waits.
            check(shared.wait_until(lambda: shared.waiting_for_keys(s.pid)),
                  "the program never waited for the question's key")
            check(shared.in_working_mode(s.attributes()), "the terminal is not in the working mode")
        # Otherwise the signal comes the moment the question shows, before or after the program
        # waits for its key, whichever this machine's pace makes it: either way the terminal comes
        # back as it was and the shell's prompt starts on a row of its own.
        number = int(getattr(signal, name))
        send(s, number)
        finish_and_compare(s, -number)
        vt = screen_text(s)
        close(s)
        check(any(vt.row(y) == QUESTION for y in range(vt.rows)),
              f"the question's row is gone:\n{vt.text()}")
        check(vt.cursor()[1] == 1, f"the shell's prompt would start at column {vt.cursor()[1]}")
    return run


def ending_over_progress(name, send):
    def run(work):
        # Real bytes (a reader may skip a file's holes), few of them (every build runs this for
        # every signal) and read slowly: 64 reads of 100 ms, so that the progress shows after a
        # second; from then on the run is held. The search reads them on its main thread alone
        # (the library refuses it the descriptor its threads that read ahead would use), so that
        # the read held is the walk's own.
        write(work, "BIG.BIN", b"x" * (8 << 20))
        note = os.path.join(work, "HELD")
        s = held_session(work, ["BIG.BIN", "+O.BIN", '-"AB"'], note=note, read_delay_us="100000",
                         alone="1")
        if not check(s.wait_for(PROGRESS), "the progress never showed"):
            close(s)
            return
        if not wait_held(s, note, "the search was never held after the progress"):
            return
        number = int(getattr(signal, name))
        send(s, number)
        finish_and_compare(s, -number)
        vt = screen_text(s)
        close(s)
        check(PROGRESS.strip() not in vt.text(), f"the progress is left on the screen:\n{vt.text()}")
        check(vt.cursor()[1] == 1 and vt.row(vt.cursor()[0]) == "",
              f"the cursor stands at {vt.cursor()} of\n{vt.text()}")
    return run


# ---- a pager reading the same terminal ----------------------------------------------------------

def working_mode(attrs):
    """The mode the program sets, from the mode it finds."""
    mode = [list(a) if isinstance(a, list) else a for a in attrs]
    mode[3] &= ~(termios.ICANON | termios.ECHO | termios.ECHONL | termios.IEXTEN)
    mode[6][termios.VMIN] = 1
    mode[6][termios.VTIME] = 0
    return mode


def pager_case(pager, prompt, hits):
    def run(work):
        if shutil.which(pager) is None:
            print(f"skipped: no {pager} here")
            sys.exit(SKIP)
        data = bytearray(b"x" * 20000)
        for at in range(100, 100 + 400 * hits, 400):
            data[at:at + 2] = b"AB"
        write(work, "DATA.BIN", bytes(data))
        go = os.path.join(work, "GO")
        os.environ.update(LINES="25", COLUMNS="80", LESS="", LESSHISTFILE="-")
        # The program's reads wait until the pager has set its mode: the program runs on and
        # ends while the pager is at work, whichever of the two started first.
        line = (f"LD_PRELOAD={HOLD} VORN_HOLD_UNTIL={go} {VORN} DATA.BIN +O.BIN '-\"AB\"' "
                f"/Q{hits} /N2 | {pager}")
        s = session([], work, program=["/bin/sh", "-c", line])
        ours = working_mode(s.before)
        end = time.monotonic() + shared.TIMEOUT
        while s.attributes() in (s.before, ours) and time.monotonic() < end:
            s.read_for(0.02)
        in_pager = s.attributes()
        if not check(in_pager not in (s.before, ours), f"{pager} never set a mode of its own"):
            close(s)
            return
        write(work, "GO", b"")
        if not check(s.wait_for(prompt), f"{pager} never showed its prompt"):
            close(s)
            return
        while read(work, "O.BIN") != b"AB" * hits or program_running(s.pid):
            if time.monotonic() > end:
                check(False, "the program did not end while the pager ran")
                close(s)
                return
            s.read_for(0.02)
        check(s.attributes() == in_pager, f"the program's end changed the mode {pager} had set")
        s.send(b"q")  # with its mode undone, the pager would need Enter as well
        finish_and_compare(s, 0)
        close(s)
    return run


# A pager that starts while the run holds the terminal at a question: it saves the run's mode as
# the one it found, sets its own, and puts the saved one back when it quits. It reads no keys (they
# are the run's) and shows what the run writes. The steps wait for files in the case's directory.
LATE_PAGER = r"""
import os, sys, termios, threading, time
work = sys.argv[1]
def wait(name):
    while not os.path.exists(os.path.join(work, name)):
        time.sleep(0.01)
def note(name):
    open(os.path.join(work, name), "w").close()
def show():
    while True:
        chunk = os.read(0, 4096)
        if not chunk:
            return
        os.write(1, chunk)
shown = threading.Thread(target=show)
shown.start()
wait("START")
tty = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(tty)
mine = termios.tcgetattr(tty)
mine[0] &= ~(termios.ICRNL | termios.IXON)
termios.tcsetattr(tty, termios.TCSANOW, mine)
note("SET")
wait("QUIT")
termios.tcsetattr(tty, termios.TCSANOW, saved)
note("RESTORED")
shown.join()
"""


def case_pager_at_a_question(work):
    # The pager saves the run's working mode at the first question and puts it back while the
    # search goes on to the second hit, held at a read until then. At the second question the
    # run finds its own mode on the terminal: what it found at the start is still what the
    # terminal gets back at the end, not that working mode.
    data = bytearray(b"x" * (1 << 20))
    for at in (100, 700000):
        data[at:at + 2] = b"AB"
    write(work, "DATA.BIN", bytes(data))
    gate = shared.ReadGate(os.path.join(work, "DATA.BIN"), [600000])
    line = (f"{VORN} DATA.BIN +O.BIN '-\"AB\"' /P /Q2 /N2 | "
            f"{sys.executable} -c '{LATE_PAGER}' {work}")
    s = shared.Session(["/bin/sh", "-c", line], work, shared.program_env(gate.env))
    try:
        steps = pager_steps(s, work, gate)
        gate.release_all()
        if steps:
            finish_with_copies(s, work, b"ABAB")
    finally:
        close(s)
        gate.close()


def pager_steps(s, work, gate):
    """Drives the run and the pager of case_pager_at_a_question; False (and a failure) when a cue
    never came."""
    def noted(name):
        return shared.wait_until(lambda: (s.pump(0), os.path.exists(os.path.join(work, name)))[1])

    if not check(s.wait_for(QUESTION) and shared.wait_until(
            lambda: shared.in_working_mode(s.attributes())), "the first question never came"):
        return False
    ours = s.attributes()
    write(work, "START", b"")
    if not check(noted("SET"), "the pager never set its mode"):
        return False
    pagers = s.attributes()
    check(pagers != ours, "the pager's mode is the run's")
    s.send(b"s")
    if not check(gate.wait_held(0, s), "the search was never held after the first answer"):
        return False
    check(s.attributes() == pagers, "the answer took the pager's mode away")
    write(work, "QUIT", b"")
    if not check(noted("RESTORED"), "the pager never put its saved mode back"):
        return False
    check(s.attributes() == ours, "the pager did not put the run's mode back")
    upto = len(s.screen)
    gate.release_all()
    if not check(s.wait_for(QUESTION, start=upto), "the second question never came"):
        return False
    s.send(b"s")
    return True


# The program started in a process group of its own that is not yet the terminal's foreground,
# as when a shell hands the terminal over only after the program has started: it is handed over,
# with no SIGCONT, once the run is held at its first read (with the hold library, for the program
# alone), and the run then goes on.
LATE_FOREGROUND = r"""
import os, signal, sys, time
note, go, hold = sys.argv[1:4]
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.environ.update(LD_PRELOAD=hold, VORN_HOLD_UNTIL=go, VORN_HOLD_NOTE=note)
    os.execv(sys.argv[4], sys.argv[4:])
while not os.path.exists(note):
    time.sleep(0.01)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.tcsetpgrp(0, pid)
open(go, "w").close()
_, status = os.waitpid(pid, 0)
os.tcsetpgrp(0, os.getpgrp())
sys.exit(os.waitstatus_to_exitcode(status) % 256)
"""


def case_foreground_after_start(work):
    # The terminal is taken at the question although the start found the run in the background.
    data_with_hits(work)
    note, go = os.path.join(work, "HELD"), os.path.join(work, "GO")
    s = at_question(work, ["DATA.BIN", "+O.BIN", '-"AB"', "/P", "/N2"],
                    program=[sys.executable, "-c", LATE_FOREGROUND, note, go, HOLD, VORN])
    if s is None:
        return
    check(shared.wait_until(lambda: shared.in_working_mode(s.attributes())),
          "the terminal is not in the working mode")
    s.send(b"s")
    finish_with_copies(s, work, b"AB")


def case_stop_as_question_shows(work):
    # Ctrl+Z the moment the question shows, before or after the program waits for its key, then
    # SIGCONT: the question is drawn again with no key typed, and the run goes on to its answer.
    data_with_hits(work)
    s = at_question(work, ["DATA.BIN", "+O.BIN", '-"AB"', "/P", "/N2"])
    if s is None:
        return
    s.send(b"\x1a")
    if not check(shared.stopped(s.pid), "the program did not stop"):
        close(s)
        return
    while s.pump(0.05):  # what it wrote before it stopped is all there
        pass
    check(s.attributes() == s.before, "the terminal's attributes were not restored while stopped")
    upto = len(s.screen)
    s.signal(signal.SIGCONT)
    if not check(s.wait_for(QUESTION, start=upto), "the question was not drawn again after SIGCONT"):
        close(s)
        return
    check(shared.wait_until(lambda: shared.in_working_mode(s.attributes())),
          "after SIGCONT the terminal is not back in the working mode")
    s.send(b"s")
    finish_with_copies(s, work, b"AB")


def case_wait_while_piped(work):
    # With the output in a pipe the terminal is the run's only while it waits: taken before each
    # question shows, so that the answer typed on seeing it is read as a key, given back after.
    data_with_hits(work)
    s = session([], work, program=["/bin/sh", "-c",
                                   f"{VORN} DATA.BIN +O.BIN '-\"AB\"' /P /Q2 /N2 | cat"])
    for answer in (b"s", b"s"):
        if not check(s.wait_for(QUESTION), "the question never came"):
            close(s)
            return
        check(shared.wait_until(lambda: shared.in_working_mode(s.attributes())),
              "the terminal is not in the working mode")
        s.screen = b""
        s.send(answer)
    finish_with_copies(s, work, b"ABAB")


def case_mode_changed_meanwhile(work):
    # Another program sets a mode of its own while the run holds the terminal: the run's end
    # leaves that mode alone instead of putting back the one it found.
    data_with_hits(work)
    s = at_question(work, ["DATA.BIN", "+O.BIN", '-"AB"', "/P", "/N2"])
    if s is None:
        return
    other = s.attributes()
    other[3] &= ~(termios.ECHOK | termios.ECHOE)
    termios.tcsetattr(s.slave, termios.TCSANOW, other)
    s.send(b"s")
    status = s.finish()
    check(status == 0, f"exit status {status}")
    if status is not None:
        check(s.attributes() == other, "the run's end put back its mode over another program's")
    close(s)


def program_running(shell_pid):
    """True while a child of the shell still runs the program (the first of the pipeline)."""
    try:
        with open(f"/proc/{shell_pid}/task/{shell_pid}/children") as f:
            children = f.read().split()
    except OSError:
        return False
    for child in children:
        try:
            if os.path.realpath(f"/proc/{child}/exe") == os.path.realpath(VORN):
                with open(f"/proc/{child}/stat") as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] != "Z":
                        return True
        except OSError:
            pass
    return False


CASES = {
    "stdout_closed": case_stdout_closed,
    "stderr_closed": case_stderr_closed,
    "stdin_closed": case_stdin_closed,
    "mode_changed_meanwhile": case_mode_changed_meanwhile,
    "wait_while_piped": case_wait_while_piped,
    "stop_as_question_shows": case_stop_as_question_shows,
    "foreground_after_start": case_foreground_after_start,
    "nohup": case_nohup,
    "ignored_sighup": ignored_case("SIGHUP", by_kill),
    "ignored_sigint": ignored_case("SIGINT", by_key(b"\x03")),
    "ignored_sigquit": ignored_case("SIGQUIT", by_key(b"\x1c")),
    # less shows "(END)" once the program has ended; more prompts only below a full screen.
    "pager_less": pager_case("less", "(END)", 1),
    "pager_more": pager_case("more", "--More--", 50),
    "pager_at_a_question": case_pager_at_a_question,
}
for _name in ENDING:
    _send = by_key(b"\x1c") if _name == "SIGQUIT" else by_kill
    CASES[f"question_{_name.lower()}"] = ending_at_question(_name, _send)
    CASES[f"progress_{_name.lower()}"] = ending_over_progress(_name, _send)
    CASES[f"question_shown_{_name.lower()}"] = ending_at_question(_name, _send, wait_for_key=False)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES or not os.access(VORN, os.X_OK):
        print(__doc__)
        print("cases: " + " ".join(CASES))
        return 2
    # The signals that dump core must not leave cores behind.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    with tempfile.TemporaryDirectory(prefix="vorn-ways-out-") as work:
        CASES[sys.argv[3]](work)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
