import sys


class Indexed:
    """A list with a dict from each value to its positions beside it,
    rebuilt from the list at the next find after a move of many."""

    def __init__(self, values):
        self.items = list(values)
        self.index = None

    def positions(self):
        if self.index is None:
            self.index = {}
            for pos, value in enumerate(self.items):
                self.index.setdefault(value, []).append(pos)
        return self.index

    def find(self, value):
        return min(self.positions()[value]) + 1

    def change(self, pos, value):
        if self.index is not None:
            self.index[self.items[pos]].remove(pos)
            self.index.setdefault(value, []).append(pos)
        self.items[pos] = value

    def swap(self, a, b):
        x, y = self.items[a], self.items[b]
        self.change(a, y)
        self.change(b, x)

    def insert_head(self, value):
        self.items.insert(0, value)
        self.index = None

    def reorder(self, items):
        self.items = items
        self.index = None


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [4000, 16000, 64000]
    total = 0
    for n in sizes:
        h = Indexed(range(1, n + 1))
        for i in range(1, 2001):
            h.change(i - 1, -i)
        total += h.find(-1000)
        for i in range(1, 2001):
            h.swap(i - 1, i)
        total += h.find(3000)
        for i in range(1, 2001):
            h.insert_head(i)
        total += h.find(1)
        h.reorder(sorted(reversed(h.items)))
        total += h.find(n)
    print(total)


main()
