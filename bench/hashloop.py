import sys


def main():
    # A list with a dict from each value to its positions beside it, each
    # change updating the one entry it touches.
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 80000
    items = list(range(1, 2001))
    index = {}
    for pos, value in enumerate(items):
        index.setdefault(value, set()).add(pos)

    def change(pos, value):
        index[items[pos]].discard(pos)
        index.setdefault(value, set()).add(pos)
        items[pos] = value

    for _ in range(rounds):
        change(0, 5)
        change(0, 1)
    print(len(items), min(index[5]) + 1, min(index[1]) + 1)


main()
