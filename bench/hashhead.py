import sys
from collections import deque


def main():
    # A deque edited at its head with a dict counting each value beside
    # it, so that a find is one look-up.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [40000, 160000, 640000]
    total = 0
    for n in sizes:
        items = deque()
        counts = {}
        for i in range(1, n + 1):
            items.appendleft(i)
            counts[i] = counts.get(i, 0) + 1
            if counts.get(1):
                total += 1
        for i in range(1, n + 1):
            counts[items.popleft()] -= 1
            if counts.get(i):
                total += 1
    print(total)


main()
