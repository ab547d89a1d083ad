import sys


def main():
    # The nearest work in Python: a script of as many conditional lines,
    # compiled and run.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [8000, 32000, 128000]
    total = 0
    for n in sizes:
        scope = {}
        exec(compile("if True: x = 1\n" * n, "<script>", "exec"), scope)
        total += scope["x"] + 2 * n
    print(total)


main()
