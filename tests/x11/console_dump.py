"""Reading the graphical console's test dump: the terminal's state that
`kiv --gui` writes as Kiv text to the file KIV_TEST_DUMP names, whenever it
asks for a line and when SIGUSR1 asks for it."""
import re

# The characters a caret and one character stand for, where that is not
# the character itself.
CARET_CHARS = {"@": "\0", "-": "\t", "/": "\n", "[": "\x1b", "\\": "\x1c", "]": "\x1d",
               "_": "\x1f", "~": "\x7f",
               **{chr(ord("A") + n): chr(1 + n) for n in range(26)}}


def parse(text):
    """The fields of a dump this test reads: strings of the lines and the history, numbers
    (among them the bytes of face texts laid out so far), the rows of each line,
    the caret's offset as (x, y) and whether it is enabled."""
    state = {}
    for name in ("lines", "history"):
        state[name] = strings(re.search(name + r": \[(.*?)\]\s+(?:flags|caret):", text, re.S)
                              .group(1))
    for name in ("pos", "top", "scroll-y", "line-cnt", "laid-out"):
        state[name] = int(re.search(name + r": (-?\d+)", text).group(1))
    for name in ("selects", "nlines"):
        state[name] = [int(v) for v in re.search(name + r": \[([^\]]*)\]", text).group(1).split()]
    # A pair until the caret is first placed, then a point.
    caret = re.search(r"caret: (?:\((-?[\d.]+), (-?[\d.]+)\)|(-?\d+)x(-?\d+))", text)
    state["caret"] = tuple(float(v) for v in caret.groups() if v is not None)
    state["enabled?"] = re.search(r"enabled\?: #\((\w+)\)", text).group(1) == "true"
    return state


def strings(block):
    """The texts of the molded strings in a block's text, quoted or braced (whose
    balanced braces stand as they are), with their caret escapes undone."""
    texts, i = [], 0
    while i < len(block):
        opener = block[i]
        i += 1
        if opener not in '"{':
            continue
        closer, depth, text = '"' if opener == '"' else "}", 0, []
        while block[i] != closer or depth:
            c = block[i]
            if c == "^":
                hexa = re.match(r"\^\(([0-9A-Fa-f]+)\)", block[i:])
                if hexa:
                    text.append(chr(int(hexa.group(1), 16)))
                    i += len(hexa.group(0))
                    continue
                c = CARET_CHARS.get(block[i + 1], block[i + 1])
                i += 1
            elif opener == "{" and c in "{}":
                depth += 1 if c == "{" else -1
            text.append(c)
            i += 1
        texts.append("".join(text))
        i += 1
    return texts
