#!/usr/bin/env python3
"""Peak memory of a loop that loads images: `load` of a 500x500 PNG and
JPEG, and `make image!` of the same size beside them, each run in a process
of its own at two loop counts four times apart. One image is alive at a
time, so the peak should stay where it is when the count grows: the pixels
of dead images are freed by the collections their allocation starts.
Python with Pillow runs the same loops beside, where it is installed.

Usage: bench/imageload/run.py [--kiv PATH] [--counts N,M]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "bench"))
import peers  # noqa: E402

SIDE = 500
# The files' pixels: a pattern that no codec shrinks to nothing.
MAKE_FILES = f"""Kiv []
img: make image! {SIDE}x{SIDE}
repeat i {SIDE * SIDE} [poke img i to tuple! reduce [i // 251 i // 241 i // 239]]
save %big.png img
save %big.jpg img
"""
KIV_LOOPS = {
    "load png": "loop {n} [x: load %big.png]",
    "load jpeg": "loop {n} [x: load %big.jpg]",
    "make image!": f"loop {{n}} [x: make image! {SIDE}x{SIDE}]",
}
PILLOW_LOOPS = {
    "load png": "for _ in range({n}):\n    x = Image.open('big.png'); x.load()",
    "load jpeg": "for _ in range({n}):\n    x = Image.open('big.jpg'); x.load()",
    "make image!": f"for _ in range({{n}}):\n    x = Image.new('RGBA', ({SIDE}, {SIDE}))",
}


def run(command, folder):
    """Runs and waits for the command: its peak resident memory in MiB."""
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    err = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        print(f"failed: {' '.join(command[:1])}: {err.decode(errors='replace').strip()[-300:]}")
        return None
    return usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kiv", default=os.environ.get("KIV", os.path.join(ROOT, "build", "kiv")))
    parser.add_argument("--counts", default="250,1000")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    python = peers.python()
    pillow = subprocess.run([python, "-c", "import PIL"], stderr=subprocess.DEVNULL).returncode == 0
    print(f"kiv: {os.path.realpath(args.kiv)}")
    if pillow:
        print(peers.describe("python") + " with Pillow")
    with tempfile.TemporaryDirectory(prefix="kiv-imageload-") as folder:
        with open(os.path.join(folder, "make.kiv"), "w") as f:
            f.write(MAKE_FILES)
        if run([args.kiv, "make.kiv"], folder) is None:
            sys.exit("the images could not be made")
        header = f"{'loop':<12}" + "".join(f"{'kiv ' + str(n):>12}" for n in counts)
        if pillow:
            header += "".join(f"{'pillow ' + str(n):>14}" for n in counts)
        print(f"peak resident MiB, {SIDE}x{SIDE} images")
        print(header)
        for name, loop in KIV_LOOPS.items():
            row = f"{name:<12}"
            for n in counts:
                script = os.path.join(folder, "loop.kiv")
                with open(script, "w") as f:
                    f.write("Kiv []\n" + loop.format(n=n) + "\n")
                peak = run([args.kiv, "loop.kiv"], folder)
                row += f"{peak:>12.0f}" if peak else f"{'failed':>12}"
            if pillow:
                for n in counts:
                    code = "from PIL import Image\n" + PILLOW_LOOPS[name].format(n=n)
                    peak = run([python, "-c", code], folder)
                    row += f"{peak:>14.0f}" if peak else f"{'failed':>14}"
            print(row)


if __name__ == "__main__":
    main()
