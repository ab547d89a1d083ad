#!/usr/bin/env python3
"""Checks that `//` on integers costs about what `%` costs.

`//` stands for the library's `modulo`, and the evaluator computes it in
place on integers only while every word that modulo (and mod, which it
calls) reads still holds a function or an operator, whose replacement the
evaluator notices. A word of another kind in their bodies (a datatype, a
constant) turns the in-place operation off without a sign: each `//` then
calls modulo, some twenty times the cost. The loop of `//` must cost at
most twice the loop of `%`, the empty loop subtracted from both.

Exits 77 (a skip) when valgrind is not installed.

Usage: modulo_in_place.py KIV
"""
import sys

from callgrind_count import SKIP, count_all, have_valgrind

STEPS = 20000
MOST = 2.0


def main():
    kiv = sys.argv[1]
    if not have_valgrind():
        print("valgrind is not installed: skipped")
        return SKIP
    counts = count_all(kiv, [("empty", f"repeat i {STEPS} []"),
                             ("remainder", f"repeat i {STEPS} [i % 7]"),
                             ("modulo", f"repeat i {STEPS} [i // 7]\nprint [-7 // 3 7 // -3]")])
    empty, _ = counts["empty"]
    remainder, _ = counts["remainder"]
    modulo, printed = counts["modulo"]
    if printed != "2 1\n":
        sys.exit(f"the modulo script printed {printed!r}")
    per_remainder = (remainder - empty) / STEPS
    per_modulo = (modulo - empty) / STEPS
    print(f"i // 7: {per_modulo:.1f} instructions, i % 7: {per_remainder:.1f}")
    if per_modulo > MOST * per_remainder:
        print("FAIL: // is not computed in place: modulo is called at each step")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
