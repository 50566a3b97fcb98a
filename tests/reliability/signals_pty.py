#!/usr/bin/env python3
"""Signals and keys under a real pseudo-terminal, against the real program.

For each case the program runs on a fresh pty as its controlling terminal, in a temporary
directory; the test waits for a cue on the screen before it sends anything (keys sent before the
program has entered its working mode would be taken by the line discipline), then checks the exit
status and that the terminal's attributes afterwards equal those before. A search or a copy that
must still be running when the test acts is held at a read of its file (the read gate) until the
test has done what it came to do: no case depends on how fast the machine reads. Usage:
    signals_pty.py path/to/vorn [CASE...]      (signals_pty.py --list names the cases)
"""
import os
import re
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import (SKIPPED, ReadGate, Script, Vt, advance, in_working_mode,  # noqa: E402
                          program_env, stopped, wait_until, waiting_for_keys)

script = Script()

PROMPT = "[S,N,esc]"
QUESTION = "Applicare la copia in questa posizione ? [S,N,esc]"
DONE = "Operazione di ricerca completata"
ABORTED = "Operazione interrotta dall' utente"
CONFIRM = ["DATA.BIN", "+OUT.BIN", '-"AB"', "/P", "/Q3"]
PROGRESS = rb"Ricerca in corso \.\.\. (\d+)%"
# The files a search or a copy is held in: real bytes (a sparse file might be skipped hole by
# hole, never read), with a gate every GATE_STEP bytes.
SCAN_SIZE = 4 << 20
GATE_STEP = 128 << 10
# What a user's shell writes between a stop by Ctrl+Z and the job's return to the foreground.
SHELL_AROUND_STOP = b"^Z\r\n[1]+  Stopped                 vorn\r\n$ fg\r\nvorn\r\n"


def data_file(t):
    data = bytearray(b"x" * 20000)
    for at in (100, 5000, 15000):
        data[at:at + 2] = b"AB"
    t.write("DATA.BIN", bytes(data))


def scan_file(t, name="SCAN.BIN", hits=(), backwards=False, step=0.05):
    """A file of SCAN_SIZE bytes with "AB" at the offsets given, and a gate over every GATE_STEP
    bytes of it, in the order a search in that direction reaches them, each standing for step
    seconds of the console's clock."""
    data = bytearray(b"x" * SCAN_SIZE)
    for at in hits:
        data[at:at + 2] = b"AB"
    path = t.write(name, bytes(data))
    offsets = list(range(GATE_STEP, SCAN_SIZE, GATE_STEP))
    return ReadGate(path, offsets[::-1] if backwards else offsets, step=step)


def shown_percentages(screen):
    return [int(p) for p in re.findall(PROGRESS, screen)]


# Every confirmation answered: the run goes on and ends normally.
def answer_yes_to_the_end(s):
    """Answers S to each of the three questions once it shows: a key typed before it would go to
    the Esc look of the copy before."""
    for hit in (1, 2, 3):
        shown = f"*** {hit}    Posizione".encode()
        if not s.wait_for(shown) or not s.wait_for(PROMPT, start=s.screen.index(shown)):
            return False
        s.send(b"s")
    return s.wait_for(DONE)


def ctrl_c(s):
    s.send(b"\x03")


def at_the_question(s):
    """Whether the question shows and the program waits for its key: a signal that came between
    the two would find the wait not yet begun (a resumption then shows only with the next key)."""
    return s.wait_for(PROMPT) and wait_until(lambda: waiting_for_keys(s.pid))


def at_prompt_then(t, action):
    def steps(s):
        if not at_the_question(s):
            return False
        if not t.check(in_working_mode(s.attributes()),
                       "the terminal is not in non-canonical mode at the prompt"):
            return False
        return action(s)
    return steps


def esc(s):
    s.send(b"\x1b")
    return s.wait_for(ABORTED)


for name, action, expect in (
        ("ctrl_c_at_the_confirmation", ctrl_c, 255),
        ("sigint_at_the_confirmation", lambda s: s.signal(signal.SIGINT), 255),
        ("sighup_at_the_confirmation", lambda s: s.signal(signal.SIGHUP), 255),
        ("sigterm_at_the_confirmation", lambda s: s.signal(signal.SIGTERM), -signal.SIGTERM),
        ("esc_at_the_confirmation", esc, 1)):
    def confirmation_case(t, action=action, expect=expect):
        data_file(t)
        t.run(CONFIRM, at_prompt_then(t, action), expect)
    confirmation_case.__name__ = name
    script.case(confirmation_case)


def stop_and_continue(t, s):
    """Ctrl+Z, checked stopped with the terminal given back, then SIGCONT; returns the screen up
    to the stop (with what the stop wrote), or None."""
    s.send(b"\x1a")
    if not t.check(stopped(s.pid), "the program did not stop", "Ctrl+Z"):
        return None
    while s.pump(0.05):  # what it wrote before it stopped is all there
        pass
    t.check(s.attributes() == s.before, "the terminal's attributes were not restored while stopped",
            "Ctrl+Z")
    upto = s.screen
    s.signal(signal.SIGCONT)
    return upto


@script.case
def ctrl_z_sigcont_then_the_run_goes_on(t):
    data_file(t)

    def steps(s):
        if not at_the_question(s) or stop_and_continue(t, s) is None:
            return False
        t.check(wait_until(lambda: in_working_mode(s.attributes())),
                "after SIGCONT the terminal is not back in the working mode", "resumption")
        return answer_yes_to_the_end(s)

    t.run(CONFIRM, steps, 0)


@script.case
def alt_keys_at_the_confirmation(t):
    """Alt with a key arrives as ESC and the key: one extended key, neither Esc nor an answer.
    The three are typed at the first question with an answer after them: the first question
    takes that answer, and the two others wait for theirs (Alt+S or Alt+N taken as a key would
    have answered a question early, Alt+X taken as Esc would have ended the run)."""
    data_file(t)

    def steps(s):
        if not at_the_question(s):
            return False
        s.send(b"\x1bx\x1bs\x1bN" + b"s")
        for hit in (2, 3):
            shown = f"*** {hit}    Posizione".encode()
            if not s.wait_for(shown) or not s.wait_for(PROMPT, start=s.screen.index(shown)):
                return False
            s.send(b"s")
        if not s.wait_for(DONE):
            return False
        answers = re.findall(re.escape(PROMPT.encode()) + rb" (.)", s.screen)
        t.check(answers == [b"S"] * 3 and ABORTED.encode() not in s.screen,
                f"the questions were answered {answers}", "Alt keys")



def shell_and_repaint(before, after, resumed_at):
    """The terminal before the stop, and after the shell's lines, fg and the program's repaint
    (the screen bytes from resumed_at on)."""
    vt_before = Vt().play(before)
    vt = Vt().play(after[:resumed_at] + SHELL_AROUND_STOP + after[resumed_at:])
    print(f"---- the terminal before the stop\n{vt_before.text()}\n"
          f"---- after the shell's lines, fg and the repaint\n{vt.text()}\n----")
    return vt


@script.case
def ctrl_z_and_fg_at_a_question_repaint_it(t):
    """After Ctrl+Z and fg the shell has written below the program's rows: the cursor's row is
    drawn anew from column 1, the cursor where it was."""
    data_file(t)

    def steps(s):
        if not at_the_question(s):
            return False
        upto = stop_and_continue(t, s)
        if upto is None or not s.wait_for(QUESTION, start=len(upto)):
            return False
        while s.pump(0.05):
            pass
        vt = shell_and_repaint(upto, s.screen, len(upto))
        y, x = vt.cursor()
        t.check(vt.row(y) == QUESTION and x == len(QUESTION) + 2,
                f"the cursor's row shows {vt.row(y)!r}, the cursor in column {x}")
        return answer_yes_to_the_end(s)

    t.run(CONFIRM, steps, 0)


def pass_help_pauses(s):
    """Answers each pause of the help screen with Esc once it shows."""
    start = 0
    for _ in range(2):
        if not s.wait_for("-- Continua --", start=start):
            return False
        start = s.screen.index(b"-- Continua --", start) + 1
        s.send(b"\x1b")
    return True


@script.case
def esc_at_the_help_pause(t):
    def steps(s):
        if not pass_help_pauses(s):
            return False
        return s.wait_for("Tra apici gli argomenti con spazi")

    t.run(["/?"], steps, 1)


@script.case
def help_pause_then_a_typed_command_line(t):
    data_file(t)

    def steps(s):
        if not pass_help_pauses(s):
            return False
        if not s.wait_for("riga di comando"):
            return False
        s.send(b'DATA.BIN +OUT2.BIN -"AB" /Q2\r')
        return s.wait_for(DONE)

    t.run([], steps, 0)


SEARCH = ["SCAN.BIN", "+OUT3.BIN", '-"AB"']


def during_a_search(t, act, expect):
    """The search held at its first gate, after its settings show; act(s, gate) there."""
    gate = scan_file(t)

    def steps(s):
        if advance(s, gate, lambda s: b"fino al byte" in s.screen) is None:
            return False
        return act(s, gate)

    t.run(SEARCH, steps, expect, gate=gate)


# The signals that end a run from outside, with the exit status each gives.
ENDING_SIGNALS = (("ctrl_c", ctrl_c, 255),
                  ("sigterm", lambda s: s.signal(signal.SIGTERM), -signal.SIGTERM),
                  ("sighup", lambda s: s.signal(signal.SIGHUP), 255))


def esc_until_aborted(s, gate):
    s.send(b"\x1b")
    return advance(s, gate, lambda s: ABORTED.encode() in s.screen) is not None or \
        s.wait_for(ABORTED)


def signal_and_esc_cases(during, what):
    """A case for each ending signal and for Esc, sent while during holds the run."""
    for prefix, send, expect in ENDING_SIGNALS + (("esc", None, 1),):
        def held_case(t, send=send, expect=expect):
            during(t, (lambda s, gate: send(s)) if send else esc_until_aborted, expect)
        held_case.__name__ = f"{prefix}_during_a_{what}"
        script.case(held_case)


signal_and_esc_cases(during_a_search, "search")


@script.case
def arrow_key_during_a_search(t):
    """An arrow key sends ESC [ A: one extended key, never an Esc. The search is let on through
    every gate but the last, each held a while, so that it looks at the keys many times."""
    def act(s, gate):
        s.send(b"\x1b[A")
        last = len(gate.offsets) - 1
        advance(s, gate, lambda s: gate.holding(last))
        if not t.check(s.running() and gate.holding(last) and ABORTED.encode() not in s.screen,
                       f"an arrow key ended the search: {s.screen[-200:]!r}", "arrow key"):
            return False
        ctrl_c(s)

    during_a_search(t, act, 255)


def esc_with_the_output_on(target):
    """With standard output on a file or a device, where no pager can read the terminal, the run
    holds the terminal throughout: Esc typed while the search is held at its first gate stops it
    (error 10, exit 1) once the gates let it look at its keys again."""
    def run(t):
        gate = scan_file(t)
        searched = open(t.path("SCAN.BIN"), "rb").read()
        t.write("LOG.TXT", b"former log\n")
        t.write("OUT3.BIN", b"former copies\n")
        shell = ["/bin/sh", "-c", f'exec "$0" "$@" >{target}', t.vorn] + SEARCH + ["/A"]

        def steps(s):
            if not gate.wait_held(0, s):
                return False
            s.send(b"\x1b")
            advance(s, gate, lambda s: False)  # every gate in turn, until the run ends

        def aborted(s):
            if target == "/dev/null":
                return True
            log = open(t.path("LOG.TXT"), "rb").read()
            return t.check(ABORTED.encode() in log and b"former log" not in log,
                           f"LOG.TXT holds {log[-200:]!r}")

        t.run([], steps, 1, program=shell, after=aborted, gate=gate)
        t.check(open(t.path("OUT3.BIN"), "rb").read() == b"former copies\n", "OUT3.BIN changed")
        t.check(open(t.path("SCAN.BIN"), "rb").read() == searched, "SCAN.BIN changed")
    return run


for target, label in (("LOG.TXT", "a_file"), ("/dev/null", "dev_null")):
    case = esc_with_the_output_on(target)
    case.__name__ = f"esc_during_a_search_with_the_output_on_{label}"
    script.case(case)


def progress_shown(s):
    return re.search(PROGRESS, s.screen) is not None


@script.case
def ctrl_c_while_the_progress_shows(t):
    """A signal that ends the run while the progress shows takes it back first."""
    gate = scan_file(t)

    def steps(s):
        if advance(s, gate, progress_shown) is None:
            return False
        ctrl_c(s)

    def no_progress_left(s):
        vt = Vt().play(s.screen)
        return t.check("Ricerca" not in vt.text(), f"the screen after the run:\n{vt.text()}")

    t.run(SEARCH, steps, 255, after=no_progress_left, gate=gate)


@script.case
def ctrl_c_at_a_question_after_the_progress(t):
    """The progress shows, is taken back for a hit, and the question asks: Ctrl+C then leaves
    the question's row as it was (the take-back is no longer what the signal writes)."""
    gate = scan_file(t, hits=[SCAN_SIZE - 1000], step=0.1)

    def steps(s):
        if advance(s, gate, progress_shown) is None:
            return False
        gate.release_all()
        if not s.wait_for(PROMPT):
            return False
        ctrl_c(s)

    def question_left(s):
        vt = Vt().play(s.screen)
        rows = vt.text().split("\n")
        return t.check(QUESTION in rows and "Ricerca" not in vt.text(),
                       f"the screen after the run:\n{vt.text()}")

    t.run(["SCAN.BIN", "+OUT6.BIN", '-"AB"', "/P", "/N2"], steps, 255, after=question_left,
          gate=gate)


def progress_case(t, extra):
    """A long search shows its progress on a terminal, rising with the search, and leaves no
    trace of it: the final screen is the rows a pipe receives. The search is held at each gate
    until the progress shows, then at a few more, each long enough to the console for it to be
    drawn anew."""
    backwards = "/R" in extra
    # Each gate past the redraw interval: the next percentage is drawn at the next one.
    gate = scan_file(t, backwards=backwards, step=0.3)
    args = ["SCAN.BIN", "+SCAN.OUT", '-"AB"'] + extra
    piped = subprocess.run([t.vorn] + args, cwd=t.work, stdin=subprocess.DEVNULL,
                           capture_output=True, env=program_env(), timeout=300).stdout
    # While gate i holds, the search has done no more than the stretch before it.
    bounds = []

    def done_at(offset):
        return (SCAN_SIZE - offset if backwards else offset) * 100 // SCAN_SIZE

    def steps(s):
        first = advance(s, gate, progress_shown)
        if first is None:
            return False
        bounds.append((len(s.screen), done_at(gate.offsets[first])))
        for i in range(first + 1, min(first + 4, len(gate.offsets))):
            gate.release(i - 1)
            if not gate.wait_held(i, s):
                return False
            s.drain()
            bounds.append((len(s.screen), done_at(gate.offsets[i])))
        gate.release_all()
        return s.wait_for(DONE)

    def after(s):
        shown = shown_percentages(s.screen)
        ok = t.check(shown != [], "no progress was shown")
        ok &= t.check(shown == sorted(shown) and all(0 <= p <= 100 for p in shown),
                      f"the percentages shown were {shown}")
        ok &= t.check(len(set(shown)) >= 2 and max(shown, default=0) > 0
                      and min(shown, default=100) < 100, f"the percentages shown were {shown}")
        for upto, bound in bounds:
            early = shown_percentages(s.screen[:upto])
            ok &= t.check(max(early, default=0) <= bound + 1,
                          f"{early} shown before the search had done {bound}%")
        vt = Vt().play(s.screen)
        model = piped.decode("cp1252")
        rows = "\n".join(row.rstrip() for row in model.split("\n")).rstrip("\n")
        ok &= t.check(vt.text() == rows, f"the screen\n{vt.text()}\nis not the rows\n{model}")
        ok &= t.check(vt.cursor() == (model.count("\n"), 1), f"the cursor stands at {vt.cursor()}")
        return ok

    t.run(args, steps, 0, after=after, gate=gate)


@script.case
def a_long_search_shows_its_progress(t):
    progress_case(t, [])


@script.case
def a_long_search_shows_its_progress_backwards(t):
    progress_case(t, ["/R"])


# A copy of megabytes, held at the gates of its reads: the signal lands while it copies.
COPY = ["COPY.BIN", "+BIG.OUT", '-"x"', "/S1", "/E2"]
COPYING = rb"Copia in corso di [\d.]+ bytes \.\.\. (\d+)%"


def during_a_copy(t, act, expect):
    gate = scan_file(t, "COPY.BIN")

    def steps(s):
        if advance(s, gate, lambda s: re.search(COPYING, s.screen) is not None) is None:
            return False
        return act(s, gate)

    t.run(COPY, steps, expect, gate=gate)


signal_and_esc_cases(during_a_copy, "copy")


@script.case
def ctrl_z_and_fg_during_a_copy_repaint_its_row(t):
    def act(s, gate):
        upto = stop_and_continue(t, s)
        if upto is None:
            return False
        # The repaint comes with the copy's next look at the console, within a few gates.
        if advance(s, gate, lambda s: re.search(COPYING, s.screen[len(upto):])) is None:
            return False
        while s.pump(0.05):
            pass
        vt = shell_and_repaint(upto, s.screen, len(upto))
        y, x = vt.cursor()
        row = vt.row(y)
        match = re.fullmatch(r"Copia in corso di [\d.]+ bytes \.\.\. (\d+)%", row)
        # The copy writes its number, then the '%': the model's cursor is after either.
        t.check(match is not None and x in (len(row), len(row) + 1),
                f"the cursor's row shows {row!r}, the cursor in column {x}")
        return esc_until_aborted(s, gate)

    during_a_copy(t, act, 1)


@script.case
def head_ends_by_sigpipe(t):
    """A reader that goes away: the run ends by SIGPIPE, quietly, with its files kept. The hit at
    the start is copied and shown at once; the search is held at its last gate until the reader
    has gone, so the summary meets a closed pipe."""
    path = t.write("PIPE.BIN", b"AB" + b"x" * (2 << 20))
    gate = ReadGate(path, list(range(128 << 10, 2 << 20, 128 << 10)))
    pipeline = ["/bin/bash", "-c",
                f"{t.vorn} PIPE.BIN +PIPE.OUT '-\"AB\"' /N2 /Q2 2>PIPE.ERR | "
                "{ head -1; exec 0<&-; echo READER GONE; }; exit ${PIPESTATUS[0]}"]

    def steps(s):
        return advance(s, gate, lambda s: b"READER GONE" in s.screen,
                       last=len(gate.offsets) - 1) is not None

    t.run([], steps, 128 + signal.SIGPIPE, program=pipeline, gate=gate)
    for name, expected in (("PIPE.ERR", b""), ("PIPE.OUT", b"AB")):
        with open(t.path(name), "rb") as f:
            content = f.read()
        t.check(content == expected, f"{name} holds {content[:200]!r}")


@script.case
def a_search_string_of_terminal_controls(t):
    """From a string file: shown, never obeyed."""
    data_file(t)
    t.write("CTRL.TXT", b"\x1b[2J\x1b]0;title\x07\x1b[31m\x9b2J")

    def steps(s):
        if not s.wait_for(DONE):
            return False
        for sequence in (b"\x1b[2J", b"\x1b]0;", b"\x07", b"\x1b[31m", b"\x9b"):
            t.check(sequence not in s.screen, f"{sequence!r} reached the terminal raw")

    t.run(["DATA.BIN", "+CTRL.OUT", "-CTRL.TXT"], steps, 0)


@script.case
def a_fatal_error(t):
    t.run(["MISSING.BIN", "+OUT4.BIN", '-"AB"'], lambda s: s.wait_for("Non e' stato trovato"), 1)


@script.case
def the_run_time_error_stop(t):
    """The searched file's closing after the last window, made to fail by strace, stops the run
    and gives the terminal back too."""
    if not shutil.which("strace"):
        print("SKIPPED: strace is not installed")
        return SKIPPED
    data_file(t)
    # Only the calls on the searched file: the first close of it is the search's own.
    strace = [shutil.which("strace"), "-f", "-qq", "-o", "/dev/null", "-P", t.path("DATA.BIN"),
              "-e", "trace=close", "-e", "inject=close:error=EIO:when=1", t.vorn]
    t.run(["DATA.BIN", "+OUT5.BIN", '-"AB"', "/N1", "/Q"],
          lambda s: s.wait_for("Runtime error 5 at 0002:0101"), 5, program=strace)


if __name__ == "__main__":
    sys.exit(script.main())
