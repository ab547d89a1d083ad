import sys


def ordered_unique(chars):
    return "".join(dict.fromkeys(chars))


def text_of(start, n):
    return "".join(chr(start + i) for i in range(1, n + 1))


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [50000, 200000]
    total = 0
    for n in sizes:
        a = text_of(131072, n)
        b = text_of(131072 + n, n)
        in_a, in_b = set(a), set(b)
        difference = ordered_unique([c for c in a if c not in in_b] + [c for c in b if c not in in_a])
        union = ordered_unique(a + b)
        intersect = ordered_unique(c for c in a if c in in_a)
        exclude = ordered_unique(c for c in a if c not in in_b)
        unique = ordered_unique(a + a)
        total += len(difference) + len(union) + len(intersect) + len(exclude) + len(unique)
    print(total)


main()
