#!/usr/bin/env python3
"""Counts the machine instructions one Kiv function call costs, and fails
above a ceiling.

Runs `fib 25` and `fib 1` (the same definition) under callgrind; the
difference between the two counts is what the extra calls cost, start-up
and loading subtracted. The figure printed is that difference divided by
the number of extra calls. Instruction counts do not depend on the load of
the machine, so the check is exact where a timing would be noise.

Exits 77 (a skip) when valgrind is not installed.

Usage: fib_calls.py KIV CEILING
"""
import sys

from callgrind_count import SKIP, count_all, have_valgrind

DEFINITION = "fib: func [n] [either n < 2 [n] [(fib n - 1) + (fib n - 2)]]"


def calls(n):
    """How many calls `fib n` makes: 1, plus those of n - 1 and n - 2."""
    counts = [1, 1]
    for _ in range(2, n + 1):
        counts.append(1 + counts[-1] + counts[-2])
    return counts[n]


def main():
    kiv, ceiling = sys.argv[1], float(sys.argv[2])
    if not have_valgrind():
        print("valgrind is not installed: skipped")
        return SKIP
    counts = count_all(kiv, [("fib-25", f"{DEFINITION}\nprint fib 25"),
                             ("fib-1", f"{DEFINITION}\nprint fib 1")])
    many, printed = counts["fib-25"]
    few, _ = counts["fib-1"]
    if printed != "75025\n":
        sys.exit(f"fib 25 printed {printed!r}")
    per_call = (many - few) / (calls(25) - calls(1))
    print(f"{per_call:.1f} instructions per fib call (ceiling {ceiling:g})")
    if per_call > ceiling:
        print("FAIL: a function call costs more instructions than the ceiling allows")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
