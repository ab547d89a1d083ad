"""Counts the machine instructions a Kiv script costs under callgrind, for
the instruction tests: counts do not depend on the load of the machine,
so a check against them is exact where a timing would be noise."""
import os
import shutil
import subprocess
import sys
import tempfile

# Exit code of a test that cannot run here (valgrind missing).
SKIP = 77
# The code under measurement is the default one: the switches that select
# another evaluator or a checking mode are not passed on.
DROPPED = ("KIV_CORE", "KIV_PLAN_VERIFY", "KIV_GC_STRESS")


def have_valgrind():
    return shutil.which("valgrind") is not None


def instructions(kiv, work, name, source):
    """Runs the script `source` (its header added) as `name` in the folder
    `work`; gives its instruction total and what it printed."""
    script = os.path.join(work, f"{name}.kiv")
    with open(script, "w", encoding="utf-8") as f:
        f.write(f"Kiv []\n{source}\n")
    out = os.path.join(work, f"callgrind-{name}.out")
    environment = {k: v for k, v in os.environ.items() if k not in DROPPED}
    environment["KIV_GUI"] = "headless"
    result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", kiv, script],
                            capture_output=True, text=True, env=environment, timeout=1800)
    if result.returncode != 0:
        sys.exit(f"valgrind failed on {name} (exit {result.returncode}):\n{result.stderr}")
    with open(out, encoding="utf-8") as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1]), result.stdout
    sys.exit(f"no instruction total in callgrind's output for {name}")


def count_all(kiv, scripts):
    """Counts each of `scripts` (pairs of a name and a source) in a folder
    made for the run and removed after it; gives, by name, the instruction
    total and what the script printed."""
    work = tempfile.mkdtemp(prefix="kiv-instructions-")
    try:
        return {name: instructions(kiv, work, name, source) for name, source in scripts}
    finally:
        shutil.rmtree(work, ignore_errors=True)
