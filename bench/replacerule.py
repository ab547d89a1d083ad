import re
import sys


def main():
    # The rule's alternatives as a regular expression, replaced by re.sub.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [20000, 80000, 320000]
    total = 0
    for n in sizes:
        s = re.sub("12|34", "X", "abcd1234" * n)
        total += len(s)
    print(total)


main()
