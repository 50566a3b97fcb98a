#!/usr/bin/env python3
"""Runs the console probe on a pseudo-terminal, as a shell would run it in the foreground, and
checks what a user at that terminal gets: the terminal's attributes back as they were after
every way out, the exit status, the characters shown and the keys read.

Usage: pty_console_test.py PROBE [CASE...]      (pty_console_test.py --list names the cases)
"""
import os
import re
import signal
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import Script, Session, program_env, wait_until  # noqa: E402

CUE = b"PRONTO>"
script = Script()


class Run:
    """The probe in its own process group, made the terminal's foreground job by the job-control
    shell, which reports the probe's stops and its end. Every wait raises when its cue does not
    come."""

    def __init__(self, probe, mode, lang="C.UTF-8"):
        env = program_env()
        for name in ("LC_ALL", "LC_CTYPE", "LANG"):
            env.pop(name, None)
        env["LANG"] = lang
        self.session = Session([probe, mode], os.getcwd(), env, canonical=False)
        self.before = self.session.before
        self.pid = self.session.pid

    @property
    def output(self):
        return self.session.screen

    def report(self):
        line = self.session.report()
        if not line:
            raise AssertionError("no report from the job shell; output so far: %r" % self.output)
        return line

    def pump(self, timeout):
        self.session.pump(timeout)

    def wait_for(self, text, start=0):
        if not self.session.wait_for(text, start=start):
            raise AssertionError("did not see %r; output: %r" % (text, self.output))

    def type(self, data):
        self.session.send(data)

    def attributes(self):
        return self.after if self.after is not None else self.session.attributes()

    after = None  # the attributes when the run had ended

    def finish(self):
        status = self.report()
        while status.startswith("stopped"):
            status = self.report()
        self.session.proc.wait()
        while self.session.pump(0.05):  # what is left on the screen
            pass
        self.after = self.session.attributes()
        self.session.close()
        return status


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_restored(run):
    after = run.attributes()
    check(after == run.before, "terminal attributes changed:\nbefore %r\nafter  %r"
          % (run.before, after))


def check_working_mode(run):
    now = run.attributes()
    lflag = now[3]
    check(not lflag & termios.ICANON and not lflag & termios.ECHO and lflag & termios.ISIG,
          "not in the working mode: lflag %#x" % lflag)


def key_ends(probe, mode, expected, lang="C.UTF-8", in_run=None):
    """Runs a mode that ends after one key; checks its end and the terminal; returns the run."""
    run = Run(probe, mode, lang)
    run.wait_for(CUE)
    if in_run:
        in_run(run)
    run.type(b"x")
    status = run.finish()
    check(status == expected, "%s: ended with %s, expected %s" % (mode, status, expected))
    check_restored(run)
    return run


def case_normal_end(probe):
    key_ends(probe, "wait", "exit 0", in_run=check_working_mode)


def case_fatal_end(probe):
    run = key_ends(probe, "fatal", "exit 1")
    check(b"Operazione interrotta dall' utente" in run.output, "the message shows")


def case_runtime_error(probe):
    run = key_ends(probe, "runtime", "exit 5")  # the exit code is the errno
    # the row was left unfinished, so the message starts on a row of its own
    check(b"a met\xc3\xa0\r\nRuntime error 5 at 0001:A002.\r\n" in run.output, run.output)


# How a run is ended from outside: the probe's mode, what is typed at the terminal or sent, and
# the end the session leader must see. The terminal comes back as it was in every case.
SIGNAL_ENDS = {
    "sigint_key": ("wait", b"\x03", None, "exit 255"),  # Ctrl+C at the terminal
    "sigint_sent": ("busy", None, signal.SIGINT, "exit 255"),
    "sighup": ("wait", None, signal.SIGHUP, "exit 255"),
    "sigterm": ("wait", None, signal.SIGTERM, "signal %d" % signal.SIGTERM),
    "sigquit_key": ("busy", b"\x1c", None, "signal %d" % signal.SIGQUIT),  # Ctrl+backslash
}


def signal_end(probe, case):
    mode, typed, sent, expected = SIGNAL_ENDS[case]
    run = Run(probe, mode)
    run.wait_for(CUE)
    if typed:
        run.type(typed)
    else:
        os.kill(run.pid, sent)
    status = run.finish()
    check(status == expected, "%s: ended with %s, expected %s" % (case, status, expected))
    check_restored(run)


def stop_and_continue(run):
    run.type(b"\x1a")  # Ctrl+Z at the terminal
    check(run.report() == "stopped %d" % signal.SIGTSTP, "Ctrl+Z stops the job")
    check_restored(run)  # the shell gets its terminal back while the job is stopped
    shown = len(run.output)
    os.kill(run.pid, signal.SIGCONT)
    wait_until(lambda: not run.attributes()[3] & termios.ICANON)
    check_working_mode(run)
    return shown


def case_ctrl_z_then_sigcont(probe):
    run = Run(probe, "keys")
    run.wait_for(CUE)
    shown = stop_and_continue(run)
    run.wait_for(CUE, start=shown)
    # The shell has written over the screen: the cursor's row is drawn anew, and only it.
    check(run.output[shown:] == b"\r\x1b[K" + CUE, "the row is repainted after SIGCONT: %r"
          % run.output[shown:])
    run.type(b"a")
    run.wait_for(b"K=97", start=shown)
    run.type(b"q")
    check(run.finish() == "exit 0", "ends normally after the stop")
    check_restored(run)


def case_ctrl_z_while_busy(probe):
    run = Run(probe, "busy")
    run.wait_for(CUE)
    stop_and_continue(run)
    run.type(b"\x1b")
    check(run.finish() == "exit 0", "Esc ends the busy loop")
    check(b"fatto." in run.output, run.output[-200:])
    check_restored(run)


def glyph_run(probe, lang):
    return key_ends(probe, "glyphs", "exit 0", lang).output


def case_utf8_glyphs(probe):
    out = glyph_run(probe, "C.UTF-8")
    # A, e-grave, B, ESC shown as a left arrow, [31m, C, BEL as a bullet, an undefined byte as a
    # shaded cell, D
    expected = "A\u00e8B\u2190[31mC\u2022\u2592D".encode()
    check(expected in out, "glyphs: %r" % out)
    check(b"\x1b[31m" not in out and b"\x07" not in out, "control bytes never arrive raw")


def case_ascii_locale_glyphs(probe):
    out = glyph_run(probe, "en_US.ISO-8859-1")
    check(b"A?B?[31mC??D" in out, "a locale that is not UTF-8 gets '?': %r" % out)
    check(b"\x1b[31m" not in out, "control bytes never arrive raw")


def key_run(probe, typed, expected):
    run = Run(probe, "keys")
    run.wait_for(CUE)
    start = len(run.output)
    for chunk in typed:
        if isinstance(chunk, int):  # the code of the key before, once the probe has read it
            run.wait_for(b"K=%d" % chunk, start=start)
        else:
            run.type(chunk)
    run.wait_for(b"K=113", start=start)  # the closing 'q'
    check(run.finish() == "exit 0", "normal end")
    got = [int(number) for number in re.findall(rb"K=(\d+)", run.output[start:])]
    check(got == expected + [113], "keys %r, expected %r" % (got, expected + [113]))
    check_restored(run)


def case_arrow_key(probe):
    key_run(probe, [b"\x1b[A", b"q"], [0, 72])


def case_lone_esc(probe):
    key_run(probe, [b"\x1b", 27, b"\r", b"q"], [27, 13])


def case_function_keys(probe):
    key_run(probe, [b"\x1bOP\x1b[15~\x1b[3~", b"q"], [0, 59, 0, 63, 0, 147])


def case_read_line(probe):
    run = Run(probe, "line")
    run.wait_for(CUE)
    run.type(b"abc\x7fd\x1b[Ae\r")
    run.wait_for(b"LINEA[")
    check(run.finish() == "exit 0", "normal end")
    check(b"LINEA[abde]" in run.output, run.output)
    check_restored(run)


def case_busy_progress(probe):
    run = Run(probe, "busy")
    run.wait_for(CUE)
    started = time.monotonic()
    run.session.read_for(0.5)
    # a percentage rewritten in a tight loop is sent at most every 50 ms or so, not per write:
    # about 40 bytes a time; the bound grows with the time that really passed
    seconds = time.monotonic() - started
    shown = len(run.output)
    check(shown < 20000 * max(1.0, seconds / 0.5),
          "%.2f s of progress sent %d bytes" % (seconds, shown))
    run.type(b"\x1b")
    check(run.finish() == "exit 0", "Esc ends the busy loop")
    check(b"fatto." in run.output, run.output[-100:])
    check_restored(run)


def register(name, case):
    def trial(t):
        case(t.vorn)
        print("ok", name)
    trial.__name__ = name
    script.case(trial)


for name in ("normal_end", "fatal_end", "runtime_error"):
    register(name, globals()["case_" + name])
for name in SIGNAL_ENDS:
    register(name, lambda probe, name=name: signal_end(probe, name))
for name in ("ctrl_z_then_sigcont", "ctrl_z_while_busy", "utf8_glyphs", "ascii_locale_glyphs",
             "arrow_key", "lone_esc", "function_keys", "read_line", "busy_progress"):
    register(name, globals()["case_" + name])

if __name__ == "__main__":
    sys.exit(script.main())
