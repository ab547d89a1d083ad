import sys


class Key:
    """An integer that counts the comparisons the sort asks of it."""

    calls = 0
    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __lt__(self, other):
        Key.calls += 1
        return self.value < other.value


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [3000, 9000, 27000]
    keys, calls = [], []
    for n in sizes:
        b = [Key(k) for k in [3, 1, 2] * (n // 3)]
        Key.calls = 0
        b.sort()
        keys += [b[0].value, b[n // 2 - 1].value, b[-1].value]
        calls.append(Key.calls)
    print(" ".join(map(str, keys)))
    print("calls:", " ".join(map(str, calls)))


main()
