import sys


class Reactor:
    """An object whose field changes run the reactions that read the field:
    a change made inside a reaction queues them, to run after it ends."""

    def __init__(self, fields):
        self.__dict__["_values"] = dict.fromkeys(fields, 0)
        self.__dict__["_relations"] = {}
        self.__dict__["_queue"] = None

    def react(self, source, reaction):
        self._relations.setdefault(source, []).append(reaction)

    def __getattr__(self, name):
        return self._values[name]

    def __setattr__(self, name, value):
        self._values[name] = value
        reactions = self._relations.get(name, ())
        if self._queue is not None:
            self._queue.extend(reactions)
            return
        self.__dict__["_queue"] = queue = list(reactions)
        while queue:
            queue.pop()()
        self.__dict__["_queue"] = None


def chain(n):
    o = Reactor(["a%d" % i for i in range(1, n + 1)])
    for i in range(1, n):
        src, dst = "a%d" % i, "a%d" % (i + 1)
        o.react(src, lambda src=src, dst=dst: setattr(o, dst, 1 + getattr(o, src)))
    for r in range(1, 4):
        o.a1 = r
    return getattr(o, "a%d" % n)


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [2000, 8000, 32000]
    print(sum(chain(n) for n in sizes))


main()
