# areatext: the same as areatext.kiv in a Tk Text widget: its text set
# whole to n lines of ten characters, at 8,000, 16,000 and then 32,000
# lines, and to one line as long as the largest, in a window shown, which
# handles its events once after. Prints the milliseconds per size as
# areatext.kiv does.
import sys
import time
import tkinter


def ms(a, b):
    return round((b - a) * 1000, 1)


def set_text(text):
    root = tkinter.Tk()
    area = tkinter.Text(root)
    area.insert("1.0", "warm")
    area.pack()
    root.update()
    t0 = time.perf_counter()
    area.delete("1.0", "end")
    area.insert("1.0", text)
    root.update()
    took = ms(t0, time.perf_counter())
    root.destroy()
    return took


def main():
    sizes = [int(sys.argv[1])] if len(sys.argv) > 1 else [8000, 16000, 32000]
    for n in sizes:
        print(n, "lines", set_text("line text\n" * n), "one-line", set_text("line text " * n))


main()
