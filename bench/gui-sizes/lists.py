"""lists: a GTK list (TreeView over a ListStore) or combo box of N items
shown, then 700 items appended, each until GTK is idle; prints the seconds
of both, as lists.kiv does."""
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def settle():
    while Gtk.events_pending():
        Gtk.main_iteration_do(False)


kind, n = sys.argv[1], int(sys.argv[2])
t0 = time.monotonic()
window = Gtk.Window(title="lists")
window.set_default_size(200, 300)
if kind == "text-list":
    store = Gtk.ListStore(str)
    for i in range(1, n + 1):
        store.append([f"item {i}"])
    view = Gtk.TreeView(model=store)
    view.append_column(Gtk.TreeViewColumn("", Gtk.CellRendererText(), text=0))
    scroller = Gtk.ScrolledWindow()
    scroller.add(view)
    window.add(scroller)
    add = lambda: store.append(["item"])  # noqa: E731
else:
    combo = Gtk.ComboBoxText()
    for i in range(1, n + 1):
        combo.append_text(f"item {i}")
    window.add(combo)
    add = lambda: combo.append_text("item")  # noqa: E731
window.show_all()
settle()
t1 = time.monotonic()
for _ in range(700):
    add()
settle()
t2 = time.monotonic()
window.destroy()
print(t1 - t0, t2 - t1)
