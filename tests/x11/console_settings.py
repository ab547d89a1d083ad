#!/usr/bin/env python3
"""The graphical console's settings file where the user's home is odd, under
a window manager (openbox, started here on the test's X server): `kiv --gui`
runs with HOME in a folder the test makes, is typed into with XTest, read
back through its test hook (KIV_TEST_DUMP, asked for with SIGUSR1), and
judged by its window, its exit status and the bytes of the files. One
scenario per run (argv[2]); a screenshot is saved when it fails.

- home_is_file, read_only_home, no_home: the settings folder cannot be
  made (HOME is a plain file; a home that may not be written; no HOME and
  a user with no passwd entry): the console opens, says once that its
  settings will not be saved, answers, and quits with status 0, leaving
  the home as it was.
- damaged_not_kept: a damaged settings file whose copy cannot be made (a
  folder holds the copy's name) is left byte for byte, and the console
  says so instead of claiming the copy.
- long_damaged: a damaged settings file of 400 KB with no header is kept
  beside and salvaged while the console opens, which then answers.
- two_consoles: two consoles of one user, each entering a line, quit one
  after the other: the file's history holds both lines and the old ones.
- linked_file: a settings file that is a symbolic link stays a link, and
  the file it names gets the new settings.

Run under an X server (xvfb-run).
Usage: console_settings.py KIV SCENARIO
"""
import contextlib
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import managed_windows  # noqa: E402
import xdriver  # noqa: E402
from console_dump import parse  # noqa: E402

TITLE = "Kiv Console"
NOT_SAVED = "*** Warning: the console settings will not be saved:"
SCENARIOS = {}
# A user id no passwd entry names.
NO_SUCH_USER = 54321


class Failed(Exception):
    pass


def expect(name, ok, detail=""):
    if not ok:
        raise Failed(f"{name}: {detail}")


def scenario(check):
    SCENARIOS[check.__name__] = check
    return check


def without_capabilities():
    """The command prefix that makes root obey file modes, as any user
    does (nothing when the test does not run as root)."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--inh-caps=-all", "--bounding-set=-all", "--"]


class Console:
    """A `kiv --gui` process, its window and its test dump."""

    def __init__(self, kiv, folder, home, prefix=(), name="console"):
        self.dump_path = os.path.join(folder, name + "-dump.kiv")
        env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_RUNTIME_DIR")}
        if home is not None:
            env["HOME"] = home
        env["KIV_TEST_DUMP"] = self.dump_path
        self.process = subprocess.Popen([*prefix, kiv, "--gui"], env=env, cwd=folder,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        search = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                  "--name", TITLE]
        found = xdriver.wait_until(lambda: self.process.poll() is None and subprocess.run(
            search, capture_output=True, text=True).stdout.split())
        expect(f"{name}: the window appears", found, f"status {self.process.poll()}")
        self.window = found[0]
        self.wait_for(f"{name}: the prompt", lambda d: d["lines"] and d["lines"][-1] == ">> ")

    def dump(self):
        """The terminal's state, asked for through SIGUSR1."""
        if os.path.exists(self.dump_path):
            os.remove(self.dump_path)
        self.process.send_signal(signal.SIGUSR1)
        expect("a dump comes", xdriver.wait_until(lambda: os.path.exists(self.dump_path)))
        with open(self.dump_path, encoding="utf-8") as f:
            return parse(f.read())

    def wait_for(self, name, condition):
        last = {}

        def met():
            last["state"] = self.dump()
            return condition(last["state"])
        expect(name, xdriver.wait_until(met, step=0.1), last.get("state"))
        return last["state"]

    def enter(self, line, answer=None):
        """Types the line into the console's window and Return; waits until
        the answer is shown, or the next prompt."""
        self.take_keys()
        subprocess.run(["xdotool", "type", "--delay", "20", line], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wanted = answer or ">> "
        return self.wait_for(f"{line!r} answered", lambda d: wanted in d["lines"][-3:])

    def take_keys(self):
        """Clicks into the console's text, as a person does to type there,
        and waits until it shows its caret (it has the keys)."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "320", "240",
                        "click", "1"], check=True)
        self.wait_for("the console has the keys", lambda d: d["enabled?"])

    def move(self, x, y):
        subprocess.run(["xdotool", "windowmove", "--sync", self.window, str(x), str(y)],
                       check=True)

    def quit(self):
        """Enters quit; the process's exit status."""
        self.take_keys()
        subprocess.run(["xdotool", "type", "--delay", "20", "quit"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        try:
            return self.process.wait(timeout=xdriver.PATIENCE)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def settings_file(home):
    return os.path.join(home, ".kiv", "Kiv-Console", "console-cfg.kiv")


def write_settings(home, content):
    os.makedirs(os.path.dirname(settings_file(home)), exist_ok=True)
    with open(settings_file(home), "wb") as f:
        f.write(content)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def history_text(path):
    """The molded history block of a settings file."""
    text = read_bytes(path).decode()
    start = text.index("history: [")
    return text[start:text.index("]", start) + 1]


def warnings(state, text):
    return [line for line in state["lines"] if text in line]


def works_unsaved(console, reason):
    """The console says once, with the reason, that its settings will not
    be saved, answers a line and quits with status 0."""
    state = console.enter("1 + 2", "== 3")
    said = warnings(state, NOT_SAVED)
    expect("said once that the settings will not be saved", len(said) == 1, state["lines"])
    expect("the reason is given", reason in said[0], said)
    expect("quit ends the console with status 0", console.quit() == 0)


@scenario
def home_is_file(kiv, folder, consoles):
    home = os.path.join(folder, "a-file")
    with open(home, "wb") as f:
        f.write(b"not a folder")
    consoles.append(Console(kiv, folder, home))
    works_unsaved(consoles[-1], "(Not a directory)")
    expect("the file is left as it was", read_bytes(home) == b"not a folder")


@scenario
def read_only_home(kiv, folder, consoles):
    home = os.path.join(folder, "home")
    os.mkdir(home, 0o555)
    consoles.append(Console(kiv, folder, home, prefix=without_capabilities()))
    works_unsaved(consoles[-1], "(Permission denied)")
    expect("the home is left empty", os.listdir(home) == [], os.listdir(home))


@scenario
def no_home(kiv, folder, consoles):
    if os.geteuid() != 0:
        print("no_home skipped: only root can run kiv as a user with no passwd entry")
        return
    # The user may write the folder (its dump goes there), and reach the
    # X server's socket, as any local user may.
    os.chmod(folder, 0o777)
    prefix = ["setpriv", f"--reuid={NO_SUCH_USER}", f"--regid={NO_SUCH_USER}", "--clear-groups",
              "--"]
    consoles.append(Console(kiv, folder, None, prefix=prefix))
    works_unsaved(consoles[-1], "there is no home folder")
    expect("nothing is written in the folder",
           sorted(os.listdir(folder)) == ["console-dump.kiv"], os.listdir(folder))


@scenario
def damaged_not_kept(kiv, folder, consoles):
    home = os.path.join(folder, "home")
    damaged = b'Kiv [\n]\n\nfont-size: 12\nhistory: ["second" "first" $$$ "old"]\n'
    write_settings(home, damaged)
    os.mkdir(settings_file(home) + ".damaged")
    consoles.append(Console(kiv, folder, home))
    state = consoles[-1].enter("1 + 2", "== 3")
    said = warnings(state, NOT_SAVED)
    expect("says the copy could not be made", len(said) == 1 and
           "nor kept as" in said[0] and "(Is a directory)" in said[0], state["lines"])
    expect("claims no copy", not warnings(state, "is kept as"), state["lines"])
    expect("quit ends the console with status 0", consoles[-1].quit() == 0)
    expect("the damaged file is left byte for byte", read_bytes(settings_file(home)) == damaged,
           read_bytes(settings_file(home)))


@scenario
def long_damaged(kiv, folder, consoles):
    home = os.path.join(folder, "home")
    damaged = b"a " * 200_000
    write_settings(home, damaged)
    consoles.append(Console(kiv, folder, home))
    state = consoles[-1].enter("1 + 2", "== 3")
    expect("the copy is told", warnings(state, "console-cfg.kiv.damaged"), state["lines"])
    expect("quit ends the console with status 0", consoles[-1].quit() == 0)
    expect("the damaged file is kept beside",
           read_bytes(settings_file(home) + ".damaged") == damaged)
    expect("the settings are written anew", history_text(settings_file(home)).startswith(
        'history: ["quit" "1 + 2"'), read_bytes(settings_file(home))[:300])


@scenario
def two_consoles(kiv, folder, consoles):
    home = os.path.join(folder, "home")
    write_settings(home, b'Kiv [\n]\n\nhistory: ["old"]\n')
    first = Console(kiv, folder, home, name="first")
    consoles.append(first)
    second = Console(kiv, folder, home, name="second")
    consoles.append(second)
    # Side by side, where each is clicked into.
    first.move(0, 0)
    second.move(640, 500)
    first.enter("1 + 1", "== 2")
    second.enter("2 + 2", "== 4")
    expect("the first console quits with status 0", first.quit() == 0)
    expect("the second console quits with status 0", second.quit() == 0)
    history = history_text(settings_file(home))
    expect("no entered line is lost",
           history == 'history: ["quit" "2 + 2" "quit" "1 + 1" "old"]', history)


@scenario
def linked_file(kiv, folder, consoles):
    home = os.path.join(folder, "home")
    os.makedirs(os.path.join(home, ".kiv", "Kiv-Console"))
    os.makedirs(os.path.join(home, "kept"))
    target = os.path.join(home, "kept", "settings.kiv")
    with open(target, "wb") as f:
        f.write(b'Kiv [\n]\n\nhistory: ["old"]\n')
    os.symlink("../../kept/settings.kiv", settings_file(home))
    consoles.append(Console(kiv, folder, home))
    consoles[-1].enter("1 + 2", "== 3")
    expect("quit ends the console with status 0", consoles[-1].quit() == 0)
    expect("the settings file is still a link", os.path.islink(settings_file(home)))
    history = history_text(target)
    expect("the file it names has the new settings",
           history == 'history: ["quit" "1 + 2" "old"]', history)
    expect("nothing else is left beside",
           sorted(os.listdir(os.path.dirname(settings_file(home)))) == ["console-cfg.kiv"] and
           os.listdir(os.path.dirname(target)) == ["settings.kiv"])


@contextlib.contextmanager
def window_manager():
    """Openbox, managing the screen while the block runs."""
    wm = managed_windows.start_window_manager()
    try:
        yield wm
    finally:
        wm.kill()
        wm.wait()


def main(kiv, name):
    # The server resets whenever its last client leaves, and openbox
    # connecting during a reset fails: a connection is held throughout.
    xdriver.Display()
    consoles = []
    with window_manager(), tempfile.TemporaryDirectory(prefix="kiv-console-settings-") as folder:
        try:
            SCENARIOS[name](kiv, folder, consoles)
        except Failed as failure:
            print("FAIL:", failure)
            print("screenshot:", xdriver.screenshot(name))
            return 1
        finally:
            for console in consoles:
                console.stop()
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), sys.argv[2]))
