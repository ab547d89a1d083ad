import re
import sys


def main():
    # The strings: re.sub, the closest match of a parse rule; the block: a
    # list built in one pass, each pair a b giving c.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [20000, 80000, 320000]
    total = 0
    for n in sizes:
        s = re.sub("12", "X", "abcd1234" * n)
        t = re.sub("1", "1X", "abcd1234" * n)
        b = ["a", "b"] * n
        out, i = [], 0
        while i < len(b):
            if b[i] == "a" and i + 1 < len(b) and b[i + 1] == "b":
                out.append("c")
                i += 2
            else:
                out.append(b[i])
                i += 1
        total += len(s) + len(t) + len(out)
    print(total)


main()
