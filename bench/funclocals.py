import sys


def main():
    # The same function compiled from source: CPython's symbol table
    # gathers the n local names.
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [1000, 4000, 16000]
    total = 0
    for n in sizes:
        body = "".join(f" v{i} = {i}\n" for i in range(1, n + 1))
        scope = {}
        exec(f"def f():\n{body} return v{n}\n", scope)
        total += scope["f"]()
    print(total)


main()
