#!/usr/bin/env python3
"""Runs the console probe on a pseudo-terminal, as a shell would run it in the foreground, and
checks what a user at that terminal gets: the terminal's attributes back as they were after
every way out, the exit status, the characters shown and the keys read.

Usage: pty_console_test.py PROBE CASE
"""
import fcntl
import os
import re
import resource
import select
import signal
import sys
import termios
import time

CUE = b"PRONTO>"


class Run:
    """The probe in its own process group, made the terminal's foreground job by a small
    session leader that reports the probe's stops and its end (a shell's role)."""

    def __init__(self, probe, mode, lang="C.UTF-8"):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.output = b""
        report_read, report_write = os.pipe()
        env = dict(os.environ)
        for name in ("LC_ALL", "LC_CTYPE", "LANG"):
            env.pop(name, None)
        env["LANG"] = lang
        leader = os.fork()
        if leader == 0:
            try:
                os.close(self.master)
                os.close(report_read)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                child = os.fork()
                if child == 0:
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    os.setpgid(0, 0)
                    os.tcsetpgrp(self.slave, os.getpgrp())
                    for sig in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGINT):
                        signal.signal(sig, signal.SIG_DFL)
                    for fd in (0, 1, 2):
                        os.dup2(self.slave, fd)
                    os.execve(probe, [probe, mode], env)
                try:
                    # Both sides set the group, as a shell does; once the child has exec'd the
                    # leader's call is refused, and the child's own call has done it.
                    os.setpgid(child, child)
                except (PermissionError, ProcessLookupError):
                    pass
                os.write(report_write, b"pid %d\n" % child)
                while True:
                    _, status = os.waitpid(child, os.WUNTRACED)
                    if os.WIFSTOPPED(status):
                        os.write(report_write, b"stopped %d\n" % os.WSTOPSIG(status))
                        continue
                    if os.WIFEXITED(status):
                        os.write(report_write, b"exit %d\n" % os.WEXITSTATUS(status))
                    else:
                        os.write(report_write, b"signal %d\n" % os.WTERMSIG(status))
                    break
            finally:
                os._exit(0)
        os.close(report_write)
        self.leader = leader
        self.reports = os.fdopen(report_read, "rb", buffering=0)
        self.pending_reports = b""
        self.pid = int(self.report().split()[1])

    def report(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending_reports:
            self.pump(0.01)
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no report from the session leader; output so far: %r"
                                     % self.output)
            ready, _, _ = select.select([self.reports], [], [], min(left, 0.05))
            if ready:
                chunk = os.read(self.reports.fileno(), 256)
                if not chunk:
                    raise AssertionError("session leader went away")
                self.pending_reports += chunk
        line, _, self.pending_reports = self.pending_reports.partition(b"\n")
        return line.decode()

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError:
                pass

    def wait_for(self, text, timeout=20.0, start=0):
        deadline = time.monotonic() + timeout
        while text not in self.output[start:]:
            if time.monotonic() > deadline:
                raise AssertionError("did not see %r; output: %r" % (text, self.output))
            self.pump(0.05)

    def type(self, data):
        os.write(self.master, data)

    def attributes(self):
        return termios.tcgetattr(self.slave)

    def finish(self):
        status = self.report()
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:  # collect what is left on the screen
            self.pump(0.05)
        os.waitpid(self.leader, 0)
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
    deadline = time.monotonic() + 10
    while run.attributes()[3] & termios.ICANON and time.monotonic() < deadline:
        time.sleep(0.01)
    check_working_mode(run)
    return shown


def case_ctrl_z_then_sigcont(probe):
    run = Run(probe, "keys")
    run.wait_for(CUE)
    shown = stop_and_continue(run)
    run.pump(0.2)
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
        if isinstance(chunk, float):
            time.sleep(chunk)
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
    key_run(probe, [b"\x1b", 0.3, b"\r", b"q"], [27, 13])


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
    time.sleep(0.5)
    run.pump(0.05)
    shown = len(run.output)
    # a percentage rewritten in a tight loop is sent at most every 50 ms or so, not per write
    check(shown < 20000, "half a second of progress sent %d bytes" % shown)
    run.type(b"\x1b")
    check(run.finish() == "exit 0", "Esc ends the busy loop")
    check(b"fatto." in run.output, run.output[-100:])
    check_restored(run)


def main():
    probe, case = sys.argv[1], sys.argv[2]
    if case in SIGNAL_ENDS:
        signal_end(probe, case)
    else:
        globals()["case_" + case](probe)
    print("ok", case)


if __name__ == "__main__":
    main()
