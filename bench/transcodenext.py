import re
import sys


def main():
    # The same walk as tokens found one at a time by re.finditer, over the
    # text and over its bytes.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [5000, 20000, 80000]
    total = 0
    for n in sizes:
        s = "12 " * n
        for text, pattern in ((s, r"\S+"), (s.encode(), rb"\S+")):
            for m in re.finditer(pattern, text):
                total += int(m.group())
    print(total)


main()
