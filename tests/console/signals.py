#!/usr/bin/env python3
"""The signal dispositions kiv is started with belong to whoever started
it: a signal the parent told it to ignore (as nohup does SIGHUP, and
shells SIGINT and SIGQUIT for background jobs) stays ignored, whether kiv
runs a script or the console, and a child kiv starts gets the
dispositions kiv was given, not those kiv set for itself.

Usage: signals.py KIV
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

KIV = sys.argv[1]
PATIENCE = 60
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def ignored_signals(pid):
    """The signals the process ignores, from /proc."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigIgn:"):
                mask = int(line.split()[1], 16)
    return {number for number in range(1, 64) if mask >> (number - 1) & 1}


def started_ignoring(signals):
    """A preexec function: the child starts with `signals` ignored and
    every other one at its default."""
    def set_up():
        for number in range(1, signal.NSIG):
            try:
                signal.signal(number, signal.SIG_IGN if number in signals else signal.SIG_DFL)
            except (OSError, ValueError):
                pass  # SIGKILL, SIGSTOP and those the C library keeps
    return set_up


def run_ignoring(sent, args, before, after):
    """kiv with `sent` ignored from the start: once it has answered the
    input `before`, `sent` is sent, then `after` comes; kiv must answer it
    and end with status 0."""
    p = subprocess.Popen([KIV, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, preexec_fn=started_ignoring({sent}))
    try:
        p.stdin.write(before)
        p.stdin.flush()
        while b"ready" not in p.stdout.readline():
            pass
        still_ignored = sent in ignored_signals(p.pid)
        os.kill(p.pid, sent)
        p.stdin.write(after)
        p.stdin.close()
        out = p.stdout.read()
        status = p.wait(PATIENCE)
    except subprocess.TimeoutExpired:
        out, status = b"", "still running"
    finally:
        p.kill()
        p.wait()
        p.stdout.close()
    return still_ignored, status, out


def ignored_stays(folder):
    script = os.path.join(folder, "reads.kiv")
    with open(script, "w") as f:
        f.write('Kiv []\nprint "ready"\nprint ["got" input]\n')
    modes = [("script", [script], b"", b"line\n", b"got line"),
             ("console", ["--cli"], b'print "ready"\n', b'print "after"\n', b"after")]
    for sent in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGALRM,
                 signal.SIGTSTP):
        for mode, args, before, after, answer in modes:
            name = f"{sent.name} ignored, {mode}"
            still_ignored, status, out = run_ignoring(sent, args, before, after)
            check(name, still_ignored, "handled, not ignored")
            check(name, status == 0 and answer in out, f"{status} {out[-200:]!r}")


def children(folder):
    """A child started by call gets the dispositions kiv was given: SIGPIPE
    and SIGXFSZ (which kiv ignores for itself) and SIGHUP (which kiv
    handles) ignored when kiv was started so, at their defaults when not."""
    script = os.path.join(folder, "child.kiv")
    with open(script, "w") as f:
        f.write('Kiv []\no: "" call/wait/output "grep SigIgn /proc/self/status" o prin o\n')
    watched = {signal.SIGPIPE, signal.SIGXFSZ, signal.SIGHUP, signal.SIGINT, signal.SIGTERM}
    for given in ({signal.SIGPIPE, signal.SIGXFSZ, signal.SIGHUP}, set()):
        p = subprocess.run([KIV, script], capture_output=True, timeout=PATIENCE,
                           preexec_fn=started_ignoring(given))
        mask = int(p.stdout.split()[1], 16) if p.stdout.startswith(b"SigIgn:") else 0
        child = {number for number in watched if mask >> (number - 1) & 1}
        check(f"child of kiv ignoring {sorted(s.name for s in given)}", child == given,
              f"{p.returncode} {p.stdout!r} {sorted(signal.Signals(s).name for s in child)}")


folder = tempfile.mkdtemp()
try:
    ignored_stays(folder)
    children(folder)
finally:
    shutil.rmtree(folder)
for failure in failures:
    print("FAIL", failure)
sys.exit(1 if failures else 0)
