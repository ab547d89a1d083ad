import bisect
import sys


def walk(n):
    # The block and its index: each value's positions in ascending order.
    block = [1] * n
    index = {}
    for pos, value in enumerate(block):
        index.setdefault(value, []).append(pos)
    positions = index[1]
    count, p = 0, 0
    while True:
        i = bisect.bisect_left(positions, p)
        if i == len(positions):
            return count
        count += 1
        p = positions[i] + 1


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [250000, 1000000]
    print(sum(walk(n) for n in sizes))


main()
