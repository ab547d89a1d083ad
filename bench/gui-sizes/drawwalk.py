"""drawwalk: the walk of a draw block of N nested blocks as drawwalk.kiv
lays it out 20 times: colours given as hex text turned into tuples,
set-words noted, the blocks the walk is inside kept to refuse a block
holding itself. Prints the seconds."""
import sys
import time


def walk(block, inside, marks):
    if any(b is block for b in inside):
        raise ValueError("draw block holds itself")
    inside.append(block)
    for i, value in enumerate(block):
        if isinstance(value, str) and value.startswith("#"):
            block[i] = tuple(int(value[k:k + 2], 16) for k in (1, 3, 5))
        elif isinstance(value, tuple) and value[0] == "set":
            marks[value[1]] = (block, i + 1)
        elif isinstance(value, list):
            walk(value, inside, marks)
    inside.pop()


n = int(sys.argv[1])
t0 = time.monotonic()
for _ in range(20):
    code = [[("set", f"m{i}"), "pen", "#FF0000", "box", (0, 0), (10, 10)] for i in range(1, n + 1)]
    walk(code, [], {})
print(time.monotonic() - t0)
