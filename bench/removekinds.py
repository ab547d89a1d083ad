import sys
from array import array


def indexed(items):
    """A dict from each value to its first position, built once."""
    index = {}
    for pos, value in enumerate(items):
        index.setdefault(value, pos)
    return index


def main():
    # Lists filtered by comprehensions (an array for the vector), the
    # hash!'s index a dict built again once over what is left.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [50000, 200000, 800000]
    total = 0
    for n in sizes:
        h = [x for x in range(1, n + 1) if x % 2 == 0]
        total += len(h) + indexed(h)[n] + 1
        v = array("i", range(1, n + 1))
        v = array("i", (x for x in v if x % 2 == 0))
        total += len(v)
        h = [x for i, x in enumerate(range(1, n + 1)) if i % 2 == 1]
        total += len(h) + indexed(h)[n] + 1
        b = [x for i, x in enumerate(range(1, n + 1)) if i % 2 == 1]
        total += len(b) + len(b) + 1
    print(total)


main()
