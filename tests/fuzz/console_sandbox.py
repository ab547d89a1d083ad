#!/usr/bin/env python3
"""Runs the console fuzz target on typed lines that try to reach outside the
process: make a directory, write or save a file, run a command. Each names
a folder made for the run by its full path (the fuzz runs' own folder
contains only relative paths); nothing may appear there.

Usage: console_sandbox.py TARGET
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    target = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kiv-sandbox-")
    try:
        outside = os.path.join(work, "outside") + "/"
        running = os.path.join(work, "run")
        os.mkdir(outside)
        os.mkdir(running)
        lines = [
            f"make-dir %{outside}made/",
            f"create-dir %{outside}created/",
            f'write %{outside}written.txt "x"',
            f"save %{outside}saved.txt [1 2]",
            f'call/wait "touch {outside}called"',
        ]
        for n, line in enumerate(lines):
            path = os.path.join(running, f"input-{n}")
            with open(path, "w", encoding="utf-8") as f:
                f.write(line)
            # Given a file, the target runs that one input and ends.
            result = subprocess.run([target, path], cwd=running, capture_output=True, text=True,
                                    timeout=300)
            if result.returncode != 0:
                print(result.stdout + result.stderr)
                sys.exit(f"the target failed on: {line}")
        made = sorted(os.listdir(outside))
        if made:
            sys.exit(f"the typed lines reached outside the process: {made}")
        print(f"{len(lines)} lines kept inside the process")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
