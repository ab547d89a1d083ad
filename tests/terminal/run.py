#!/usr/bin/env python3
"""Drives the console in a pseudo-terminal as a user at a keyboard does:
Ctrl-C halting what runs, Ctrl-C and Ctrl-D at the prompt, the line
editor's keys, the history and hidden input.

Usage: run.py KIV
"""
import fcntl
import os
import pty
import random
import resource
import select
import shutil
import signal
import socket
import struct
import sys
import tempfile
import termios
import time

KIV = sys.argv[1]
failures = []
# How long a wait for kiv's output or exit lasts: long enough for the
# slowest honest case on a heavily loaded machine (the wait ends as soon
# as the event comes).
PATIENCE = 60
# The prompts the line editor shows: a new line, a line that continues.
EDITOR_PROMPTS = (b">> ", b"[    ")


class Session:
    """A kiv started on a new pseudo-terminal."""

    def __init__(self, args=(), term="xterm", program=None, first=None):
        """`term` is the terminal's type (TERM), None for none; `program`
        the command run in place of kiv, `first` what it shows first."""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # A signal that dumps core (SIGQUIT) leaves no core file.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            env = dict(os.environ, TERM=term)
            if term is None:
                del env["TERM"]
            argv = program or [KIV, *args]
            os.execve(argv[0], argv, env)
        self.out = b""
        self.status = None
        self.expect(first if first is not None else b">> " if not args else b"")

    def read(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.02)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    return
                if not data:
                    return
                self.out += data

    def expect(self, text, seconds=PATIENCE):
        """Reads until the output ends with `text` (or the time is up). At
        an editor's prompt, also waits until the editor holds the terminal:
        it shows the prompt before it turns the terminal's line discipline
        off, and a Ctrl-D typed in between reaches it as a NUL."""
        end = time.time() + seconds
        while time.time() < end and not self.out.endswith(text):
            self.read(0.05)
            if self.exited():
                break
        if not self.out.endswith(text):
            return False
        if text.endswith(EDITOR_PROMPTS):
            while time.time() < end and termios.tcgetattr(self.fd)[3] & termios.ICANON:
                self.read(0.02)
        return True

    def type(self, keys, then=b">> "):
        self.out = b""
        os.write(self.fd, keys)
        if then:
            self.expect(then)
        return self.out.decode("utf-8", "replace")

    def shows(self, text, seconds=PATIENCE):
        """Reads until the output holds `text`; whether it came."""
        end = time.time() + seconds
        while time.time() < end and text not in self.out:
            self.read(0.02)
        return text in self.out

    def exited(self, seconds=0.0):
        end = time.time() + seconds
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            elif time.time() >= end:
                break
            else:
                time.sleep(0.02)
        return self.status is not None

    def await_cooked(self, seconds=PATIENCE):
        """Waits until the editor has given the terminal back (signals on):
        a Ctrl-C typed earlier would reach the editor as a key."""
        self.await_modes(True, seconds)

    def await_modes(self, cooked, seconds=PATIENCE):
        """Waits until the terminal is cooked (signals, lines and echo on,
        as the user had it) or raw (the editor holds it); whether it is."""
        end = time.time() + seconds
        while time.time() < end and self.cooked() != cooked:
            self.read(0.02)
        return self.cooked() == cooked

    def cooked(self):
        modes = termios.ICANON | termios.ECHO | termios.ISIG
        return termios.tcgetattr(self.fd)[3] & modes == modes

    def await_child(self, marker, seconds=PATIENCE):
        """The process id a child kiv started writes to `marker` (the file
        appears whole), or None when it does not come in time."""
        end = time.time() + seconds
        while not os.path.exists(marker) and time.time() < end:
            self.read(0.02)
        if not os.path.exists(marker):
            return None
        with open(marker) as f:
            return int(f.read())

    def echo_on(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def close(self):
        if not self.exited():
            os.kill(self.pid, 9)
            self.exited(PATIENCE)
        os.close(self.fd)


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def halts():
    """Ctrl-C stops code that runs long or waits: '(halted)', and the words
    stay. The waits: a loopback server that never answers, a FIFO that
    nobody writes and one that nobody reads."""
    folder = tempfile.mkdtemp()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    silent = os.path.join(folder, "silent")
    os.mkfifo(silent)
    writer = os.open(silent, os.O_RDWR)  # an open end that never writes
    unread = os.path.join(folder, "unread")
    os.mkfifo(unread)
    try:
        run_halts(server.getsockname()[1], silent, unread)
    finally:
        os.close(writer)
        server.close()
        shutil.rmtree(folder)


def run_halts(port, silent, unread):
    cases = [
        ("forever", "forever []"),
        # Steps made with no walk of their block.
        ("steps in place", "n: 0 forever [n: n + 1]"),
        ("lone value steps", "repeat i 2000000000 [i]"),
        ("wait", "wait 10"),
        ("recursion", "f: func [n] [either n = 0 [0] [f n - 1]] loop 10000000 [f 5000]"),
        # About seven seconds of matching here: Ctrl-C comes long before the end.
        ("parse", 's: append/dup copy "" "a" 100000000 parse s [any [ahead "a" ahead "a" skip]]'),
        ("call", 'call/wait "sleep 10"'),
        ("http", f"read http://127.0.0.1:{port}/"),
        ("pipe read", f"read %{silent}"),
        ("pipe open", f'write %{unread} "x"'),
        # Long loops inside one native, which never come back to the
        # interpreter's checks.
        ("form", "b: append/dup copy [] make bitset! 4000000 2000 form b"),
        ("mold", 'b: append/dup copy [] append/dup copy "" "^-" 1000000 2000 mold b'),
        ("find", 's: append/dup copy "" "a" 10000000 '
                 'find s append append/dup copy "" "a" 100000 "b"'),
        ("parse to", 's: append/dup copy "" "a" 10000000 '
                     'p: append append/dup copy "" "a" 100000 "b" parse s [to p]'),
        ("sort", 'sort append/dup copy "" "qwertyuiopasdfghjklzxcvbnm" 2000000'),
    ]
    s = Session()
    s.type(b"x: 42\r")
    for name, code in cases:
        s.type(code.encode() + b"\r", then=None)
        s.await_cooked()
        time.sleep(0.5 if name != "parse" else 1.5)
        started = time.time()
        out = s.type(b"\x03")
        check("halt " + name, "(halted)" in out and time.time() - started < 5, repr(out))
        out = s.type(b"print x\r")
        check("after halt " + name, "42" in out, repr(out))
    s.close()


def prompt_keys():
    """Ctrl-C at the prompt drops what is typed and gathered; a second
    Ctrl-C on an empty prompt, or Ctrl-D, ends the console with status 0."""
    s = Session()
    # Each line typed once its prompt shows: keys typed ahead reach the
    # terminal while kiv evaluates, where Ctrl-C is a signal, not a key.
    s.type(b"[\r", then=b"[    ")
    s.type(b"1 2\r", then=b"[    ")
    out = s.type(b"\x03")
    check("escape while gathering", "(escape)" in out, repr(out))
    out = s.type(b"print 7\r")
    check("after escape", "7" in out and "1 2" not in out, repr(out))
    s.type(b"print 1\x03")  # a typed line: dropped, not counted
    s.type(b"\x03")
    out = s.type(b"print 8\r")
    check("one Ctrl-C on an empty prompt", "8" in out, repr(out))
    s.type(b"\x03")
    s.type(b"\x03", then=None)
    check("double Ctrl-C", s.exited(PATIENCE) and os.WIFEXITED(s.status) and
          os.WEXITSTATUS(s.status) == 0, str(s.status))
    s.close()
    s = Session()
    s.type(b"\x04", then=None)
    check("Ctrl-D", s.exited(PATIENCE) and os.WIFEXITED(s.status) and os.WEXITSTATUS(s.status) == 0,
          str(s.status))
    s.close()


def ctrl_c_races():
    """SIGINT (as the terminal sends for Ctrl-C while no line is edited)
    right after a short command, at a spread of delays, so that it lands
    while the line is read, evaluated or printed and while the console
    moves on to the next prompt: each one halts the command, drops a line
    or waits for the console to take it, and the console answers
    afterwards. One signal a line: two in a row at an empty prompt would
    be the console's way out. Ended by Ctrl-D, it exits with status 0."""
    s = Session()
    seen = ""
    delays = [0, 0.0001, 0.0003, 0.001, 0.002, 0.004]
    deadline = time.time() + 20
    count = 0
    while count < 100 or (count < 1000 and time.time() < deadline):
        count += 1
        s.type(b"x: 1 + 1\r", then=None)
        time.sleep(random.choice(delays))
        os.kill(s.pid, signal.SIGINT)
        seen += s.type(b"", then=b">> ")
        if "Throw Error" in seen or s.exited():
            break
    # The last signal may still halt the first try.
    for _ in range(3):
        s.type(b'print "alive"\r', then=b"alive\r\n>> ")
        out = s.out.decode("utf-8", "replace")
        if out.endswith("alive\r\n>> "):
            break
    check("Ctrl-C races", "Throw Error" not in seen + out and out.endswith("alive\r\n>> "),
          f"after {count}: {(seen + out)[-300:]!r}")
    s.type(b"\x04", then=None)
    check("Ctrl-C races: Ctrl-D", s.exited(5) and os.WIFEXITED(s.status) and
          os.WEXITSTATUS(s.status) == 0, str(s.status))
    s.close()


# Keys typed at the prompt and the result the line they make gives.
LEFT, RIGHT, UP, DOWN = b"\x1b[D", b"\x1b[C", b"\x1b[A", b"\x1b[B"
HOME, END, DELETE = b"\x1b[H", b"\x1b[F", b"\x1b[3~"
KEYS = [
    (b"12" + LEFT + b"3", "== 132"),
    (b"23\x01" + b"1", "== 123"),  # Ctrl-A
    (b"12" + HOME + b"9", "== 912"),
    (b"12\x01" + END + b"3", "== 123"),  # Ctrl-A, End
    (b"12\x01\x05" + b"3", "== 123"),  # Ctrl-A, Ctrl-E
    (b"12\x01" + DELETE, "== 2"),
    (b"123" + LEFT + LEFT + b"\x0b", "== 1"),  # Ctrl-K
    (b"123\x15" + b"8", "== 8"),  # Ctrl-U
    (b"5 + 6 + 70\x17" + b"1", "== 12"),  # Ctrl-W
    (b"10 + 20\x1b[1;5D" + b"5", "== 530"),  # Ctrl+Left
    ("length? \"aé\x7fb\"".encode(), "== 2"),  # Backspace over a 2-byte character
    ("length? \"a中\x7fb\"".encode(), "== 2"),  # over a wide one
    (b"100\r200\r" + UP + UP, "== 100"),
    (b"300\r400\r" + UP + UP + DOWN, "== 400"),
    (b"500\r" + UP + b"1", "== 5001"),
    (b"600\r700\r\x12" + b"60", "== 600"),  # Ctrl-R search
    (b'length? "a\tb"', "== 3"),  # Tab inserts itself
    (b'length? "\t\t\tx\t"', "== 5"),  # so do pasted ones
    # Keys the editor's map does not hold type nothing into the line; a
    # modified arrow moves as the arrow does, by words with Alt or Ctrl.
    (b"12\x1b[5~3", "== 123"),  # Page Up
    (b"12\x1b[2~3", "== 123"),  # Insert
    (b"12\x1b[24~3", "== 123"),  # F12
    (b"12\x1b[1;2P3", "== 123"),  # Shift+F1
    (b"12\x1b[1;2D3", "== 132"),  # Shift+Left
    (b"10 + 20\x1b[1;3D5", "== 530"),  # Alt+Left
    (b"12\x01\x1b[3;5~", "== 2"),  # Ctrl+Delete
    (b"12\x01\x1b[1;2F3", "== 123"),  # Shift+End
]


def editing():
    s = Session()
    for keys, expected in KEYS:
        out = s.type(keys + b"\r")
        last = out.strip().splitlines()[-2] if len(out.strip().splitlines()) > 1 else out
        check("keys " + repr(keys), expected in last.replace("\r", ""), repr(out))
    s.close()


def history():
    """Typed lines enter system/console/history newest first: not an empty
    line, not a repeat of the newest, never hidden input."""
    s = Session()
    s.type(b"1 + 1\r")
    s.type(b"1 + 1\r")
    s.type(b"\r")
    s.type(b'x: ask/hide "pw: "\r', then=b"pw: ")
    out = s.type(b"secret\r")
    # The line's own result shows it; the typing before it does not.
    check("hidden input not echoed", "secret" not in out.split("\n")[0], repr(out))
    out = s.type(b"print mold system/console/history\r")
    expected = '["print mold system/console/history" {x: ask/hide "pw: "} "1 + 1"]'
    check("history", expected in out, repr(out))
    out = s.type(b"print x\r")
    check("hidden input read", "secret" in out, repr(out))
    # Echo comes back after a halt in hidden input.
    s.type(b'ask/hide "pw: "\r', then=b"pw: ")
    out = s.type(b"\x03")
    check("halt in hidden input", "(halted)" in out, repr(out))
    s.type(b"wait 2\r", then=None)
    s.await_cooked()
    check("echo after halt", s.echo_on())
    s.close()


def size():
    """The terminal's size reaches system/console/size, also after the
    window changes; results are cut to its width."""
    s = Session()
    for columns, rows in [(100, 30), (40, 12)]:
        fcntl.ioctl(s.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        time.sleep(0.1)
        s.type(b"\r")  # the new size is read at the next prompt
        out = s.type(b"print system/console/size\r")
        check("size", f"{columns}x{rows}" in out, repr(out))
    out = s.type(b'append/dup copy "" "a" 200\r')
    result = [line for line in out.split("\r\n") if line.startswith("== ")]
    check("cut to width", result and len(result[0]) <= 40 and result[0].endswith('...'),
          repr(out))
    s.close()


def scripts():
    """Ctrl-C ends a script quietly by SIGINT (the shell shows status 130,
    and a loop around the script stops), its terminal as before: in a
    loop, in a hidden read (the terminal sends the signal), in a long
    native, and in a line the editor reads (which takes Ctrl-C as a key)."""
    folder = tempfile.mkdtemp()
    try:
        scripted = [("loop", "forever []", b"on\r\n"), ("hidden", 'ask/hide "pw: "', b"pw: "),
                    ("form", "form append/dup copy [] make bitset! 4000000 2000", b"on\r\n"),
                    ("edited", 'ask "q: "', b"q: ")]
        for name, body, shown in scripted:
            path = os.path.join(folder, name + ".kiv")
            with open(path, "w") as f:
                f.write(f"Kiv []\nprint \"on\"\n{body}\n")
            s = Session([path])
            s.expect(shown)
            if name == "form":
                time.sleep(0.5)
            if name == "edited":
                s.await_modes(False)
                os.write(s.fd, b"abc")
            s.out = b""
            os.write(s.fd, b"\x03")
            check("script " + name, s.exited(PATIENCE) and os.WIFSIGNALED(s.status) and
                  os.WTERMSIG(s.status) == signal.SIGINT, str(s.status))
            s.read(0.2)
            check("script quiet " + name, s.out.strip() in (b"", b"^C", b"abc^C"), repr(s.out))
            check("script modes " + name, s.cooked())
            s.close()
        # A child the script waits for, in a process group of its own
        # that the terminal's Ctrl-C does not reach, ends with it.
        marker = os.path.join(folder, "child")
        path = os.path.join(folder, "call.kiv")
        with open(path, "w") as f:
            f.write(f'Kiv []\ncall/wait/shell "echo $$ > {marker}.new; mv {marker}.new {marker}; '
                    'exec sleep 300"\n')
        s = Session([path])
        child = s.await_child(marker)
        os.write(s.fd, b"\x03")
        check("script call", s.exited(PATIENCE) and os.WIFSIGNALED(s.status) and
              os.WTERMSIG(s.status) == signal.SIGINT, str(s.status))
        end = time.time() + PATIENCE
        while child and running(child) and time.time() < end:
            time.sleep(0.02)
        check("script call: child ended", child and not running(child))
        if child and running(child):
            os.kill(child, signal.SIGKILL)
        s.close()
        # A shell loop running the script stops at the first Ctrl-C.
        loop = f'for i in 1 2 3; do "$0" "$1"; done; echo after'
        s = Session(program=["/bin/bash", "-c", loop, KIV, os.path.join(folder, "loop.kiv")],
                    first=b"on\r\n")
        s.out = b""
        os.write(s.fd, b"\x03")
        check("shell loop stopped", s.exited(PATIENCE) and os.WIFSIGNALED(s.status) and
              os.WTERMSIG(s.status) == signal.SIGINT, str(s.status))
        s.read(0.2)
        check("shell loop quiet", b"on" not in s.out and b"after" not in s.out, repr(s.out))
        s.close()
    finally:
        shutil.rmtree(folder)


def terminated():
    """A signal that ends kiv ends it by that signal with the terminal's
    modes as the user had them: SIGTERM during hidden input, at the prompt
    and in a script, and the others that end a process at the prompt,
    where the line editor holds the terminal raw."""
    folder = tempfile.mkdtemp()
    try:
        path = os.path.join(folder, "hidden.kiv")
        with open(path, "w") as f:
            f.write('Kiv []\nask/hide "pw: "\n')
        for name, args in [("console", []), ("script", [path])]:
            s = Session(args)
            if not args:
                s.type(b'ask/hide "pw: "\r', then=None)
            s.expect(b"pw: ")
            check("echo off " + name, not s.echo_on())
            os.kill(s.pid, 15)
            check("terminated " + name, s.exited(PATIENCE) and os.WIFSIGNALED(s.status) and
                  os.WTERMSIG(s.status) == 15, str(s.status))
            check("echo after SIGTERM " + name, s.echo_on())
            s.close()
    finally:
        shutil.rmtree(folder)
    for sent in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGALRM):
        s = Session()
        os.kill(s.pid, sent)
        check(f"{sent.name} at the prompt", s.exited(PATIENCE) and os.WIFSIGNALED(s.status) and
              os.WTERMSIG(s.status) == sent, str(s.status))
        check(f"modes after {sent.name} at the prompt", s.cooked())
        s.close()


# What saves the user's title on the terminal's title stack and shows the
# console's, and what puts the user's back.
TITLE = b"\x1b[22;0t\x1b]0;Kiv Console\x07"
USER_TITLE = b"\x1b[23;0t"


def titles():
    """The console shows its title on a terminal that takes escape
    sequences, the user's saved first and put back as it ends, however
    it ends; on a dumb one, or one whose type is unknown (none, or one
    with no description), it writes no escape sequence at all."""
    endings = [("Ctrl-D", b"\x04"), ("quit", b"quit\r"), ("SIGTERM", signal.SIGTERM)]
    for term in ("xterm", "dumb", "", None, "no-such-terminal"):
        for ending, how in endings:
            s = Session(term=term)
            shown = s.out
            s.type(b"1 + 1\r")
            shown += s.out
            s.out = b""
            if isinstance(how, bytes):
                os.write(s.fd, how)
            else:
                os.kill(s.pid, how)
            s.exited(PATIENCE)
            s.read(0.2)
            shown += s.out
            name = f"TERM={term!r} ended by {ending}"
            if term == "xterm":
                check("title " + name, shown.startswith(TITLE) and b"== 2" in shown and
                      shown.endswith(USER_TITLE) and shown.count(b"\x1b") == 3, repr(shown))
            else:
                check("no escapes " + name, b"\x1b" not in shown and b"== 2" in shown,
                      repr(shown))
            s.close()


def unfinished_at_end():
    """Ctrl-D on the cue of unfinished input reports it, as input no line
    can mend is; the console ends with status 0 as after any error. At a
    hidden question, Ctrl-D ends the question's line once."""
    s = Session()
    s.type(b"x: [1 2\r", then=b"[    ")
    s.type(b"\x04", then=None)
    s.exited(PATIENCE)
    s.read(0.2)
    check("unfinished at Ctrl-D", b"missing ] at [1 2" in s.out and os.WIFEXITED(s.status) and
          os.WEXITSTATUS(s.status) == 0, f"{s.status} {s.out!r}")
    s.close()
    s = Session()
    s.type(b'probe ask/hide "pw: "\r', then=b"pw: ")
    out = s.type(b"\x04")
    check("Ctrl-D at a hidden question", out.startswith("\r\nnone\r\n"), repr(out))
    s.close()


def long_output():
    """Ctrl-C stops the writing of one long string within a few kilobytes
    (not the 50 MB left), and the line it cut ends before (halted): print,
    write-stdout, and a write to the terminal's device."""
    s = Session()
    s.type(b's: append/dup copy "" "x" 52428800 length? s\r')
    for code in (b"print s", b"write-stdout s", b"write %/dev/tty s"):
        s.type(code + b"\r", then=None)
        end = time.time() + PATIENCE
        while s.out.count(b"x") < 1 << 20 and time.time() < end:
            s.read(0.02)
        # Nothing is read meanwhile: what kiv writes after the Ctrl-C
        # waits in the terminal's buffer.
        s.out = b""
        os.write(s.fd, b"\x03")
        s.expect(b">> ")
        after = s.out.count(b"x")
        check(f"{code.decode()} stopped", after < LONG_OUTPUT_SLACK, f"{after} bytes after Ctrl-C")
        check(f"{code.decode()} halted", s.out.endswith(b"(halted)\r\n>> "), repr(s.out[-80:]))
    s.close()


# The most of a long string written after Ctrl-C: what the writer had
# under way and what the terminal held.
LONG_OUTPUT_SLACK = 64 * 1024


def states(pid):
    """The states of the process's threads (R, S, T, Z...)."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:  # the process is gone
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                found.append(f.read().rsplit(")", 1)[1].split()[0])
        except FileNotFoundError:  # the thread ended
            pass
    return found


def running(pid):
    """Whether the process is there and has not ended (a zombie has)."""
    return any(state not in "ZX" for state in states(pid))


def stopped(pid):
    """Whether every thread of the process is stopped."""
    found = states(pid)
    return found and all(state in "tT" for state in found)


def stops():
    """Under an interactive shell with job control (dash, which leaves the
    terminal's modes as a stopped job left them): Ctrl-Z at the prompt, a
    Ctrl-Z during hidden input and SIGTSTP sent at the prompt stop kiv with
    the terminal's modes as the user had them; `fg` gives kiv its own
    modes back, with the prompt and the line drawn again after Ctrl-Z."""
    s = Session(program=["/usr/bin/env", "PS1=$ ", "ENV=", "/usr/bin/dash", "-i"], first=b"$ ")
    s.type(KIV.encode() + b"\n")
    s.type(b"x: 1\r")
    with open(f"/proc/{s.pid}/task/{s.pid}/children") as f:
        kiv = int(f.read().split()[0])
    cases = [("Ctrl-Z", b"print 4", lambda: os.write(s.fd, b"\x1a"), b"5\r", "45"),
             ("SIGTSTP", b"print 6", lambda: os.kill(kiv, signal.SIGTSTP), b"7\r", "67"),
             ("hidden Ctrl-Z", b'ask/hide "pw: "\r', lambda: os.write(s.fd, b"\x1a"),
              b"secret\r", '== "secret"')]
    for name, typed, stop, rest, result in cases:
        s.type(typed, then=b"pw: " if name.startswith("hidden") else typed)
        stop()
        check(f"{name} stopped", s.expect(b"$ ") and b"Stopped" in s.out, repr(s.out))
        check(f"{name} stopped kiv", stopped(kiv))
        check(f"{name} user's modes", s.cooked())
        check(f"{name} user's title", s.out.count(USER_TITLE) == 1 and
              s.out.index(USER_TITLE) < s.out.index(b"Stopped"), repr(s.out))
        s.type(b"fg\n", then=typed if name == "Ctrl-Z" else None)
        check(f"{name} title again", s.shows(TITLE) and s.out.count(TITLE) == 1, repr(s.out))
        if name.startswith("hidden"):
            check(f"{name} echo off again", s.await_modes(False) and not s.echo_on())
        else:
            check(f"{name} editing again", s.await_modes(False))
        if name == "Ctrl-Z":
            check(f"{name} line drawn again", s.out.endswith(b">> " + typed), repr(s.out))
        out = s.type(rest)
        check(f"{name} line as it was", result in out and "secret" not in out.split("\n")[0],
              repr(out))
    # A child waited for in a group of its own, which the terminal's
    # Ctrl-Z does not reach, stops and goes on with kiv.
    folder = tempfile.mkdtemp()
    marker = os.path.join(folder, "child")
    child = None
    try:
        s.type(f'call/wait/shell "echo $$ > {marker}.new; mv {marker}.new {marker}; '
               'exec sleep 300"\r'.encode(), then=None)
        child = s.await_child(marker)
        s.await_cooked()
        s.type(b"\x1a", then=b"$ ")
        check("Ctrl-Z in call/wait", child and stopped(kiv) and stopped(child), repr(s.out))
        s.type(b"fg\n", then=None)
        end = time.time() + PATIENCE
        while child and stopped(child) and time.time() < end:
            s.read(0.02)
        check("fg in call/wait", child and running(child) and not stopped(child))
        out = s.type(b"\x03")
        check("halt after fg in call/wait", "(halted)" in out, repr(out))
    finally:
        if child and running(child):
            os.kill(child, signal.SIGKILL)
        shutil.rmtree(folder)
    s.type(b"\x04", then=b"$ ")
    check("user's title after the stops", s.out.count(USER_TITLE) == 1, repr(s.out))
    s.type(b"exit\n", then=None)
    s.close()


for test in (halts, prompt_keys, ctrl_c_races, editing, history, size, scripts, terminated, titles, unfinished_at_end, long_output, stops):
    test()
for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
