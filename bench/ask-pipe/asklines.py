import sys

# Counts the lines of standard input read one by one with input(), each
# kept in a list newest first as the history is (a deque's appendleft).
from collections import deque

history = deque()
n = 0
while True:
    try:
        line = input("")
    except EOFError:
        break
    n += 1
    if line and (not history or history[0] != line):
        history.appendleft(line)
print(n, len(history))
sys.stdout.flush()
