import gc
import sys
import weakref


class Owner:
    __slots__ = ("x", "__weakref__")

    def __init__(self):
        self.x = 1


class Block(list):
    """A list held by identity, as the owner table holds a series."""

    __slots__ = ("__weakref__",)
    __hash__ = object.__hash__


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    # Each block's owner and field, held weakly on both sides.
    owners = weakref.WeakKeyDictionary()
    n = 0
    for _ in range(rounds):
        for _ in range(200000):
            b = Block([1, 2, 3])
            o = Owner()
            owners[b] = (weakref.ref(o), "x")
            n += 1
        gc.collect()
    print(n)


main()
