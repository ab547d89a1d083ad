import sys


class Reactor:
    __slots__ = ("x",)

    def __init__(self):
        self.x = 0


def add_relation(relations, known, source, field, reaction, targets):
    """Adds a relation unless the very same one exists."""
    key = (id(source), field, id(reaction), id(targets))
    if key not in known:
        known.add(key)
        relations.extend((source, field, reaction, targets))


def register(n):
    names = {}
    code, objects, spec, body = [], [], [], []
    for i in range(1, n + 1):
        source = "r%d" % i
        names[source] = Reactor()
        code.append((source, "x"))
        objects.append(source)
        arg = "a%d" % i
        spec.append(arg)
        body.append((arg, "x"))
    relations, known = [], set()
    reaction = tuple(code)
    for source, field in reaction:
        if isinstance(names.get(source), Reactor):
            add_relation(relations, known, names[source], field, reaction, None)
    linked = (tuple(spec), tuple(body))
    args = {arg: k for k, arg in enumerate(spec)}
    targets = [names[source] for source in objects]
    for arg, field in body:
        k = args.get(arg)
        if k is not None and isinstance(targets[k], Reactor):
            add_relation(relations, known, targets[k], field, linked, targets)
    return len(relations)


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [20000, 80000]
    print(sum(register(n) for n in sizes))


main()
