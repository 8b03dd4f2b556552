"""What the real-program drivers share: xdotool, waiting for a condition, reading what the program
wrote, the run's environment, a window's geometry, the program's windows, a file dragged from a
file-manager window, the end of the run and the result file written atomically."""
import fcntl
import json
import os
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DRAG_SOURCE = os.path.join(HERE, "drag_source.py")

# How long a driver waits before it calls a wait a hang. Each limit only turns a hang into a
# failure: a loaded two-core machine running a full test suite beside a benchmark has taken over
# 30 s to show a window, so the limits are far beyond that, and below the tests' own time-outs
# (the CMake TIMEOUT of the test, 300 s or more; 600 s for each GoogleTest one).
SHOW = 180  # a window, a document or a helper program to show or be ready
STEP = 60   # the outcome of one step: a dump written, a window gone, a text copied
END = 60    # the program to end once it was asked to


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=STEP).stdout


def limit(step, least=SHOW):
    """A scripted step's limit: its own "seconds" where that is longer than `least`. A step that
    could be the first after the start (a dump or a window) takes SHOW, one that follows a shown
    window's input STEP."""
    return max(float(step.get("seconds", 0)), least)


def wait_for(predicate, seconds, errors=(), what=None, log=None, step=0.05):
    """The predicate's first true value within the time, else None; `errors` raised by the
    predicate (a file not written yet, half a JSON text) count as false. On a time-out with `what`
    and a `log` list, the list says what was waited for."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = predicate()
        except errors:
            value = None
        if value:
            return value
        time.sleep(step)
    if what is not None and log is not None:
        log.append("timed out waiting for " + what)
    return None


def read_json(path):
    """The file's JSON value; None while it is absent or not yet JSON."""
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def file_holds(path, text):
    return text in read_text(path)


def json_holds(path, expr):
    """The value of a Python expression over d, the file's JSON value; None while there is none."""
    d = read_json(path)
    if d is None:
        return None
    return eval(expr, {"re": re}, {"d": d})


def environment(extra, base=None):
    """The caller's environment with the run's variables: a value of None removes the variable."""
    env = dict(os.environ if base is None else base)
    for k, v in (extra or {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def geometry(window):
    out = {}
    for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        out[key] = int(value) if value.lstrip("-").isdigit() else value
    return out


def rect_of(window):
    """{"id", "x", "y", "w", "h"} of a window, or None when it is gone."""
    g = geometry(window)
    try:
        return {"id": window, "x": int(g["X"]), "y": int(g["Y"]), "w": int(g["WIDTH"]), "h": int(g["HEIGHT"])}
    except (KeyError, ValueError):
        return None


def settled_rect(window, seconds=STEP, still=0.3):
    """The window's rect once it has kept its place and size for `still` seconds (a window just
    shown can still be laid out and moved on a loaded machine); its last rect after `seconds`."""
    end = time.monotonic() + seconds
    last = rect_of(window)
    since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.05)
        now = rect_of(window)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return last


def visible_window(title, pid=None):
    """The newest visible window whose name is exactly the title."""
    # Every criterion must hold (xdotool's search takes any one of them by default).
    args = ["search", "--all", "--onlyvisible"] + (["--pid", pid] if pid else []) + ["--name", "^" + re.escape(title) + "$"]
    ids = xdotool(*args).split()
    return ids[-1] if ids else None


def main_window(pid):
    """The program's largest visible window (its title follows the document)."""
    best, area = None, 0
    for w in xdotool("search", "--onlyvisible", "--pid", pid).split():
        r = rect_of(w)
        a = r["w"] * r["h"] if r else 0
        if a > area:
            best, area = w, a
    return best


def focus(window, settle=0.2):
    xdotool("windowfocus", "--sync", window)
    time.sleep(settle)


def keyless_openbox(folder, log=None):
    """Openbox, once it manages the screen, with settings in `folder` that bind no key (its own
    bind Ctrl+Alt+arrows to its desktops). The caller ends the process."""
    rc = os.path.join(folder, "openbox-rc.xml")
    with open(rc, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard></keyboard></openbox_config>\n')
    manager = subprocess.Popen(["openbox", "--config-file", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                                   text=True).stdout, SHOW, what="the window manager", log=log, step=0.02)
    return manager


def open_at_page_one(cmd, env, output, status, pages, log=None):
    """Starts `cmd` (its output to the file `output`) and, once its status dump `status` shows page 1
    of `pages` and its main window is on the screen, activates and focuses that window. The process
    and whether it got that far."""
    program = subprocess.Popen(cmd, env=env, stdout=output, stderr=output)
    errors = (KeyError, IndexError, TypeError)
    opened = wait_for(lambda: (read_json(status) or {}).get("pages") == pages and read_json(status)["page"] == 1,
                      SHOW, errors=errors, what="page 1 of %d pages" % pages, log=log, step=0.02)
    window = wait_for(lambda: main_window(program.pid), SHOW, errors=errors, what="the main window", log=log, step=0.02)
    if opened and window:
        xdotool("windowactivate", "--sync", window)
        focus(window)
    return program, bool(opened and window)


def click_at(x, y, button=1, count=1):
    # Arriving from elsewhere: a press where the pointer already rests can read as the second
    # half of a double click.
    xdotool("mousemove", int(x) + 40, int(y) + 40)
    time.sleep(0.05)
    xdotool("mousemove", int(x), int(y))
    time.sleep(0.15)
    for _ in range(count):
        xdotool("click", button)
        time.sleep(0.08)


def drag_file(file, target, env, ready, helpers, log):
    """Drags the file from a file-manager window (drag_source.py, a GTK drag source) onto the
    screen point `target`, as a hand would; the source process joins `helpers`."""
    source = subprocess.Popen([sys.executable, DRAG_SOURCE, file, ready], env=env)
    helpers.append(source)
    where = wait_for(lambda: read_json(ready), SHOW, what="the drag source", log=log)
    if not where:
        return False
    xdotool("mousemove", where["x"], where["y"])
    time.sleep(0.2)
    xdotool("mousedown", 1)
    for i in range(1, 6):
        xdotool("mousemove", where["x"] - 4 * i, where["y"] + 4 * i)
        time.sleep(0.05)
    for i in range(1, 11):
        xdotool("mousemove", where["x"] + (target[0] - where["x"]) * i // 10,
                where["y"] + (target[1] - where["y"]) * i // 10)
        time.sleep(0.08)
    time.sleep(0.3)
    xdotool("mouseup", 1)
    wait_for(lambda: source.poll() is not None, STEP, what="the end of the drag", log=log)
    return True


def cpu_ticks(pid):
    """User and system clock ticks of the process and all its threads so far; None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])


def cpu_share(pid, seconds):
    """The share of one processor the process used over the next `seconds` (a measure taken over a
    fixed span, not a wait): 0 for an idle process, about 1 for one spinning thread."""
    hz = os.sysconf("SC_CLK_TCK")
    before, start = cpu_ticks(pid), time.monotonic()
    time.sleep(seconds)
    after, span = cpu_ticks(pid), time.monotonic() - start
    if before is None or after is None or span <= 0:
        return None
    return (after - before) / hz / span


def wait_exit(program, seconds, log):
    """The program's exit status within the time; killed (and said in the log) when it does not end.
    Its error output is whole by then, the test log's copy of it too."""
    try:
        status = program.wait(timeout=max(1, seconds))
    except subprocess.TimeoutExpired:
        log.append("the program did not end")
        program.kill()
        status = program.wait()
    copy_ended(program.pid)
    return status


def copy_ended(pid):
    """Waits for tests/common/logged-run's copy of a run's error output to end: the program's
    error output passes through it, so a file it went to may still lack its last lines when the
    program has ended. The copy holds a lock of its own run while it writes. A child the program
    left behind, holding the copy open, is waited for only so long."""
    log = os.environ.get("VELO_PROGRAM_LOG")
    if not log:
        return
    path = "%s.run-%d" % (log, pid)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        deadline = time.monotonic() + STEP
        while time.monotonic() < deadline:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                time.sleep(0.01)
    finally:
        os.close(fd)
        try:
            os.unlink(path)
        except OSError:
            pass


def write_result(path, result):
    with open(path + ".tmp", "w") as f:
        json.dump(result, f)
    os.replace(path + ".tmp", path)


def finish(path, result, code):
    write_result(path, result)
    sys.exit(code)


def abort_with_report(program, folder):
    """Ends a program that did not end when asked by the signal its crash handler reports (its
    last messages and the stack of its window's thread, to VELO_CRASH_DIR, which the driver set
    to `folder`), and gives that report with its own frames named: a hang then says where it
    stood instead of only that it timed out."""
    try:
        exe = os.readlink("/proc/%d/exe" % program.pid)
    except OSError:
        exe = None
    try:
        program.send_signal(signal.SIGABRT)
        program.wait(STEP)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    copy_ended(program.pid)
    report = read_text(os.path.join(folder, "velomark-crash.txt")) or "no crash report was written"
    if not exe:
        return report
    name = os.path.basename(exe)

    def named(line):
        m = re.match(r"\s*#\d+\s+" + re.escape(name) + r"\+(0x[0-9A-Fa-f]+)", line)
        if not m:
            return line
        where = subprocess.run(["addr2line", "-f", "-C", "-e", exe, m.group(1)], capture_output=True,
                               text=True, timeout=STEP).stdout.split("\n")
        return line + "  " + " ".join(w.strip() for w in where[:2] if w.strip())
    return "\n".join(named(line) for line in report.splitlines())


def stop(program, seconds=10):
    """Ends a process started by a driver: asked first, killed when it does not go."""
    if program.poll() is not None:
        return
    program.terminate()
    try:
        program.wait(seconds)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def stop_all(processes, seconds=5):
    for p in processes:
        stop(p, seconds)
