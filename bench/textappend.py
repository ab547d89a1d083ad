# textappend: the same appends as textappend.kiv in Tk widgets (a Text, an
# Entry, a Listbox) shown in one window: n inserts of one character at the
# end of the text and of the entry, n inserts of one item at the end of
# the list, at 1,000, 4,000 and then 16,000, each size in a new window.
# Prints the milliseconds of each part per size as textappend.kiv does.
import sys
import time
import tkinter


def ms(a, b):
    return round((b - a) * 1000, 1)


def run(n):
    root = tkinter.Tk()
    area = tkinter.Text(root)
    field = tkinter.Entry(root)
    items = tkinter.Listbox(root)
    for w in (area, field, items):
        w.pack()
    root.update()
    t0 = time.perf_counter()
    for _ in range(n):
        area.insert("end-1c", "y")
    t1 = time.perf_counter()
    for _ in range(n):
        field.insert("end", "y")
    t2 = time.perf_counter()
    for _ in range(n):
        items.insert("end", "item")
    t3 = time.perf_counter()
    print(n, "area", ms(t0, t1), "field", ms(t1, t2), "list", ms(t2, t3),
          len(area.get("1.0", "end-1c")), items.size())
    root.destroy()


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [1000, 4000, 16000]
    for n in sizes:
        run(n)


main()
