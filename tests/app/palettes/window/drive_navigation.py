#!/usr/bin/python3
"""Drives one run of the real velomark's navigation palettes under the caller's X server
(xvfb-run) as a user would, with real X input from xdotool at the places the palettes' content
dump gives, then closes the program (which saves on quit when the run asks it to) and writes
what it saw as JSON.

    drive_navigation.py CONFIG.json

CONFIG: {"program", "file", "env": {...}, "content": content dump path, "result": path,
         "scenario": "bookmarks" | "bookmark_view" | "bookmark_fit" | "pages" | "organize" | "reorder" | "reorder_grid" | "doc_info" | "tags"
         | "restored"}
The result holds "ok", "log", and per scenario the dumps before and after ("before", "after"),
the clipboard text ("clipboard") and the program's exit status ("exit").
"""
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "common"))
import xdrive  # noqa: E402
from xdrive import SHOW, STEP, END, xdotool  # noqa: E402

config = json.load(open(sys.argv[1]))
result = {"ok": False, "log": []}


def log(text):
    result["log"].append(text)


def finish(code):
    xdrive.finish(config["result"], result, code)


def wait_for(predicate, seconds, what):
    return xdrive.wait_for(predicate, seconds, errors=(OSError, ValueError, KeyError, IndexError, TypeError), what=what,
                           log=result["log"])


def dump():
    with open(config["content"]) as f:
        return json.load(f)


def palette(key):
    for p in dump()["palettes"]:
        if p["id"] == key and p["shown"]:
            return p["content"]
    return None


def shot(name):
    if config.get("shots"):
        subprocess.run(["import", "-window", "root", os.path.join(config["shots"], name + ".png")], timeout=STEP)


def centre(rect, dy=0):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2 + dy


def grid_laid_out(cells):
    """The Organize grid as laid out in the window. The dump written as the grid opens comes before
    the grid is laid out: a move of the focus (Left, then Right to page 2) writes it again, from
    the grid as laid out. None when no such dump came within SHOW (the keys sent again while they
    did not take)."""
    def laid_out():
        o = dump()["organize"]
        return o if o["open"] and len(o["cells"]) >= cells and o["cells"][cells - 1][2] > 0 and \
            o["selection"] == [2] else None

    grid = None
    end = time.monotonic() + SHOW
    while not grid and time.monotonic() < end:
        xdotool("windowfocus", "--sync", main[0])
        xdotool("key", "Left")
        time.sleep(0.1)
        xdotool("key", "Right")
        grid = wait_for(laid_out, 1, "the organize grid's cells")
    if grid:
        result["log"] = [t for t in result["log"] if "organize grid's cells" not in t]
    return grid


def click(x, y):
    xdotool("mousemove", x, y)
    time.sleep(0.15)
    xdotool("click", 1)
    time.sleep(0.3)


def drag(x0, y0, x1, y1):
    xdotool("mousemove", x0, y0)
    time.sleep(0.15)
    xdotool("mousedown", 1)
    for i in range(1, 13):
        xdotool("mousemove", x0 + (x1 - x0) * i // 12, y0 + (y1 - y0) * i // 12)
        time.sleep(0.05)
    time.sleep(0.2)
    xdotool("mouseup", 1)
    time.sleep(0.5)


env = dict(os.environ)
env.update(config["env"])
errors = open(config["result"] + ".stderr", "w")
manager = None
if config.get("wm"):
    manager = subprocess.Popen(config["wm"], stdout=errors, stderr=errors)
    wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                                   text=True).stdout, SHOW, "the window manager")
program = subprocess.Popen([config["program"], config["file"]], env=env, stdout=errors, stderr=errors)
main = wait_for(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", program.pid, "--name", "Velomark$").split(), SHOW,
                "the main window")
if not main:
    program.kill()
    finish(1)
scenario = config["scenario"]

if scenario == "bookmarks":
    bm = wait_for(lambda: (lambda c: c if c and c["rows"] and c["rows"][0]["rect"] else None)(palette("bookmarks")), SHOW,
                  "the bookmarks rows")
    if bm:
        result["before"] = bm
        rows = bm["rows"]
        child = next(r for r in rows if r["depth"] == 1 and r["rect"])
        click(*centre(child["rect"]))
        wait_for(lambda: palette("bookmarks")["selected"] == child["id"], STEP, "the child selected")
        click(*centre(bm["toolbar"][0]))
        if wait_for(lambda: palette("bookmarks")["editing"] >= 0, STEP, "the new bookmark's name field"):
            xdotool("type", "--delay", "60", "Zeta")
            time.sleep(0.3)
            xdotool("key", "Return")
        wait_for(lambda: any(r["title"] == "Zeta" for r in palette("bookmarks")["rows"]), STEP, "Zeta")
        # Delete another child: the first visible child that is not Zeta and not the one above.
        now = palette("bookmarks")
        victim = next(r for r in now["rows"] if r["depth"] == 1 and r["rect"] and r["title"] != "Zeta"
                      and r["id"] != child["id"])
        result["deleted"] = victim["title"]
        click(*centre(victim["rect"]))
        wait_for(lambda: palette("bookmarks")["selected"] == victim["id"], STEP, "the victim selected")
        click(*centre(now["toolbar"][1]))
        wait_for(lambda: all(r["title"] != victim["title"] for r in palette("bookmarks")["rows"]), STEP, "the deletion")
        result["after"] = palette("bookmarks")

elif scenario == "bookmark_view":
    bm = wait_for(lambda: (lambda c: c if c and c["rows"] and c["rows"][-1]["rect"] else None)(palette("bookmarks")), SHOW,
                  "the bookmarks rows")
    if bm:
        result["before"] = bm
        row = bm["rows"][-1]
        click(*centre(row["rect"]))
        wait_for(lambda: palette("bookmarks")["selected"] == row["id"], STEP, "the bookmark selected")
        # What the pages pane marks as the current page once the jump is over: the dump the jump
        # writes (read as it stands when that never comes, for the test to show).
        wait_for(lambda: xdrive.read_json(config["pages"])["current"] == row["page"], STEP, "the pages pane at the page")
        with open(config["pages"]) as f:
            result["pages"] = json.load(f)

elif scenario == "bookmark_fit":
    # The last bookmark (a /Fit one) clicked once the layout the verbs chose is in; the palette's
    # selection is written after the jump it makes, so it tells the jump is over.
    bm = wait_for(lambda: (lambda c: c if c and c["rows"] and c["rows"][config.get("row", -1)]["rect"] else None)(
        palette("bookmarks")), SHOW, "the bookmarks rows")
    if bm:
        result["before"] = bm
        row = bm["rows"][config.get("row", -1)]
        click(*centre(row["rect"]))
        wait_for(lambda: palette("bookmarks")["selected"] == row["id"], STEP, "the bookmark selected")
        shot("fit")

elif scenario == "pages":
    pg = wait_for(lambda: (lambda c: c if c and len(c["rows"]) >= 3 and c["rows"][2]["rect"] else None)(palette("pages")),
                  SHOW, "three page rows")
    if pg:
        result["before"] = pg
        r1, r3 = pg["rows"][0]["rect"], pg["rows"][2]["rect"]
        x, y = centre(r1)
        drag(x, y, x, r3[1] + r3[3] - 4)
        wait_for(lambda: palette("pages")["selection"] == [3], STEP, "the moved page selected")
        result["after"] = palette("pages")

elif scenario == "organize":
    grid = wait_for(lambda: (lambda o: o if o["open"] and len(o["cells"]) >= 2 and o["cells"][1][2] > 0 else None)(
        dump()["organize"]), SHOW, "the organize grid")
    if grid:
        grid = grid_laid_out(2)
        if not grid:
            log("timed out waiting for the organize grid laid out")
    if grid:
        result["before"] = grid
        c1, c2 = grid["cells"][0], grid["cells"][1]
        x, y = centre(c2)
        drag(x, y, c1[0] + 3, c1[1] + c1[3] // 2)
        wait_for(lambda: dump()["organize"]["selection"] == [1], STEP, "the moved page selected")
        result["after"] = dump()["organize"]
        xdotool("key", "Escape")
        wait_for(lambda: not dump()["organize"]["open"], STEP, "the grid closed")

elif scenario in ("reorder", "reorder_grid"):
    # The run drew a rectangle on page 1 (the scene is made) and opened Organize Pages; page 14 is
    # dragged in front of page 1. "reorder_grid" quits with the grid open (the canvas shot taken
    # on quit shows it), "reorder" then leaves it and goes five pages down. No screenshot of the
    # screen is taken meanwhile: ImageMagick's import leaves the program deaf to keys.
    def status():
        with open(config["status"]) as f:
            return json.load(f)

    # Page 2 selected once the grid is laid out, the drop of page 14 in front shows in the dump as
    # page 1 selected.
    grid = grid_laid_out(14)
    # The markup made the scene, but the grid draws the document's rasters: whether page 1's
    # picture landed before the grid opened is the machine's timing. The pictures are counted from
    # here and waited for where pages come from the scene again, after Done.
    pictures = wait_for(lambda: status(), STEP, "the status") if grid else None
    if grid and pictures:
        result["before"] = grid
        result["status_before"] = pictures
        c0, c13 = grid["cells"][0], grid["cells"][13]
        drag(*centre(c13), c0[0] + 3, c0[1] + c0[3] // 2)
        wait_for(lambda: dump()["organize"]["selection"] == [1], STEP, "the moved page selected")
        result["after"] = dump()["organize"]
        if scenario == "reorder":
            xdotool("key", "Escape")
            wait_for(lambda: not dump()["organize"]["open"], STEP, "the grid closed")
            # Five pages down; the program takes the keys in order, the quit that follows last.
            for _ in range(5):
                xdotool("key", "Next")
                time.sleep(0.2)
            wait_for(lambda: status()["scenePictures"] > pictures["scenePictures"], STEP,
                     "the pages' pictures after Done")
        result["status_after"] = status()

elif scenario == "doc_info":
    info = wait_for(lambda: (lambda c: c if c and c["sections"] else None)(palette("doc_info")), SHOW, "the report")
    if info:
        result["before"] = info
        ids = wait_for(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", program.pid, "--name",
                                       "^Document Info$").split(), STEP, "the Document Info window")
        if ids:
            geo = {}
            for line in xdotool("getwindowgeometry", "--shell", ids[-1]).splitlines():
                k, _, v = line.partition("=")
                geo[k] = int(v) if v.lstrip("-").isdigit() else v

            def shown():
                return set(xdotool("search", "--onlyvisible", "--pid", program.pid).split())

            # The menu button: the title bar's right end. The menu is a window of its own: its
            # showing tells the keys can go to it.
            before = shown()
            click(geo["X"] + geo["WIDTH"] - 13, geo["Y"] + 11)
            wait_for(lambda: shown() - before, STEP, "the menu")
            shot("menu")
            xdotool("key", "Down")
            time.sleep(0.2)
            xdotool("key", "Return")

            def clipboard():
                clip = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=STEP)
                return clip.stdout.decode("utf-8", "replace")

            # The screen's clipboard starts empty: the copy is in once it holds a text.
            result["clipboard"] = wait_for(clipboard, STEP, "the copied text") or clipboard()
        else:
            log("no Document Info window")

elif scenario == "tags":
    tg = wait_for(lambda: (lambda c: c if c and c["nodes"] and any(n["type"] == "Figure" and n["rect"] for n in c["nodes"])
                           else None)(palette("tags")), SHOW, "the Figure row")
    if tg:
        result["before"] = tg
        fig = next(n for n in tg["nodes"] if n["type"] == "Figure")
        click(*centre(fig["rect"]))
        wait_for(lambda: palette("tags")["selected"] == fig["index"], STEP, "the Figure selected")
        click(*centre(tg["controls"]["text_box"]))
        xdotool("type", "--delay", "50", "Sales by region")
        time.sleep(0.3)
        xdotool("key", "Return")
        wait_for(lambda: any(n["alt"] == "Sales by region" for n in palette("tags")["nodes"]), STEP, "the stored text")
        result["after"] = palette("tags")

elif scenario == "restored":
    # The palettes the last run left shown (or the run's verbs showed): each once it shows the
    # document, then the Window menu's checks and the palettes' dump as they stand then.
    shows = {
        "doc_info": lambda c: c["status"] == "" and any(s["title"] == "Document" and s["entries"] for s in c["sections"]),
        "pages": lambda c: c["pages"] > 0 and c["rows"],
        "bookmarks": lambda c: c["rows"],
    }
    before = {}
    for key, judge in shows.items():
        got = wait_for(lambda: (lambda c: c if c and judge(c) else None)(palette(key)), SHOW,
                       "the " + key + " palette's document")
        if got:
            before[key] = got
    result["before"] = before
    toggles = {"x_toggle_doc_info_palette", "x_toggle_pages_palette", "x_toggle_bookmarks_palette"}

    def checks():
        menu = {e["selector"]: e["checked"] for e in xdrive.read_json(config["env"]["VELO_MENU_DUMP"])}
        return {t: menu.get(t) for t in toggles} if all(menu.get(t) for t in toggles) else None

    result["checked"] = wait_for(checks, STEP, "the Window menu's checks") or {}
    result["palettes"] = {p["id"]: p["shown"] for p in xdrive.read_json(config["env"]["VELO_PALETTES_DUMP"])["palettes"]}

xdotool("windowfocus", "--sync", main[0])
# The first key a short while (the second follows it where it did not take); the last as long as
# any program's end.
for keys, seconds in zip(("ctrl+q", "alt+F4"), (10, END)):
    xdotool("key", "--clearmodifiers", keys)
    try:
        result["exit"] = program.wait(timeout=seconds)
        break
    except subprocess.TimeoutExpired:
        pass
if program.poll() is None:
    log("the program did not end")
    program.kill()
    result["exit"] = program.wait()
if manager:
    manager.terminate()
    try:
        manager.wait(timeout=END)
    except subprocess.TimeoutExpired:
        manager.kill()
result["ok"] = True
errors.close()
result["stderr"] = open(config["result"] + ".stderr").read()[-4000:]
finish(0)
