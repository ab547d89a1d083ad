import io
import sys
import tokenize

# Tokenizes a text of lines of eight Kiv tokens with Python's tokenize,
# calling a function for each token, as transcode/trace calls its
# callback. Python counts nine tokens a line (its NEWLINE among them).
# Prints the Kiv tokens and the calls.
n = int(sys.argv[1])
text = 'ab 12 "s" [\u00e9 x] 1.5\n' * (n // 8)
calls = 0


def on_token(token):
    global calls
    calls += 1
    return True


for token in tokenize.generate_tokens(io.StringIO(text).readline):
    if not on_token(token):
        break
print(n, calls)
