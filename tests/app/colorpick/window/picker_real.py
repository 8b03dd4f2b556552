#!/usr/bin/python3
"""The colour picker in the real velomark under the caller's X server (xvfb-run), as a user meets
it: a document whose one object is a red rectangle, that object selected with the select tool
(VELO_TOOL_GESTURE), which shows the edit palette; its fill colour button clicked (xdotool) at the
rectangle the palettes' content dump gives (VELO_PALETTE_CONTENT_DUMP) opens the picker, with
recent colours seeded in palettes.ini; then real X input in the picker.

    picker_real.py VELOMARK OUTDIR CASE

CASE: ok      the picker shows the fill and the recent colours; ff8800 typed into the hex field
              and Enter: the file saved at quit paints the rectangle #FF8800 (drawn by mutool)
              and "recent" in palettes.ini begins with FF8800;
      cancel  Escape: nothing changes, the document stays clean and its file as it was;
      quit    the quit timer fires with the picker open: the run ends on its own with status 0.
Exit 77 skips when a referee is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "bench"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "common"))
import xdrive  # noqa: E402
from benchlib import write_one_page_pdf  # noqa: E402
from xdrive import SHOW, STEP, END, wait_for, xdotool  # noqa: E402
from xscreen import Screen, write_png  # noqa: E402

VELOMARK, OUT, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
for tool in ("xdotool", "mutool"):
    if not shutil.which(tool):
        print(f"skipped: {tool} is not installed")
        sys.exit(77)
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def picker_window():
    window = xdrive.visible_window("Colour")
    return xdrive.rect_of(window) if window else None


def rendered_pixel(pdf, x, y):
    """The colour mutool draws at a point of the page (72 dpi, top-left origin)."""
    pnm = os.path.join(OUT, CASE + "-page.pnm")
    subprocess.run(["mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-F", "pnm", "-o", pnm, pdf, "1"], check=True)
    data = open(pnm, "rb").read()
    parts = data.split(b"\n", 3)
    width = int(parts[1].split()[0])
    pixels = parts[3]
    at = (y * width + x) * 3
    return "%02X%02X%02X" % tuple(pixels[at:at + 3])


os.makedirs(OUT, exist_ok=True)
work = os.path.join(OUT, CASE)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "data", "velomark"))
doc = os.path.join(work, "square.pdf")
# One red rectangle from (100, 200) to (500, 600) on a 612 x 792 page.
write_one_page_pdf(doc, b"1 0 0 rg 100 200 400 400 re f")
original = open(doc, "rb").read()
with open(os.path.join(work, "data", "velomark", "palettes.ini"), "w") as f:
    f.write("[colorpicker]\nrecent=123456,ABCDEF\n")
saved = os.path.join(work, "saved.pdf")
state = os.path.join(work, "state.json")
crashes = os.path.join(work, "crashes")
os.makedirs(crashes)
content = os.path.join(work, "content.json")
# The quit timer starts once the document is open. In the quit case the picker must be open by
# then: the time for the palette to show, the click and the picker to open, as long as a step may
# take. Elsewhere the run ends by the driver's hand, the timer beyond every wait of the run.
QUIT_AFTER = STEP if CASE == "quit" else SHOW + 4 * STEP
env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
           VELO_NO_SINGLE_INSTANCE="1", VELO_NO_SPLASH="1", VELO_OPEN_DOC=doc, VELO_TOOL_GESTURE="tool_pdf_object;300,400",
           VELO_PALETTE_CONTENT_DUMP=content, VELO_STATE_OUT=state, VELO_CRASH_DIR=crashes,
           VELO_QUIT_AFTER_MS=str(1000 * QUIT_AFTER))
if CASE == "ok":
    env.update(VELO_SAVE_ON_QUIT="1", VELO_SAVE_PATH=saved)
log = open(os.path.join(work, "velomark.log"), "w")
started = time.monotonic()
program = subprocess.Popen([VELOMARK], env=env, stdout=log, stderr=subprocess.STDOUT)


def fill_button():
    """The screen rectangle of the shown edit palette's fill colour button for page objects."""
    for p in (xdrive.read_json(content) or {}).get("palettes", []):
        if p["id"] == "edit" and p["shown"] and p["content"]["mode"] == 2:
            for c in p["content"]["controls"]:
                if c["zone"] == 14:
                    return c["rect"]
    return None


button = wait_for(fill_button, SHOW)
window = None
if button:
    xdrive.click_at(button[0] + button[2] // 2, button[1] + button[3] // 2)
    window = wait_for(picker_window, SHOW)
if not window:
    xdrive.stop(program)
    what = "no picker window opened from the fill colour button" if button else "no edit palette on the selection"
    print("FAIL " + what + "; state: " + (xdrive.read_text(state) or "not written"))
    sys.exit(1)
screen = Screen()
shot = b""


def screen_rgb(x, y):
    at = (y * 1600 + x) * 4
    return "%02X%02X%02X" % (shot[at + 2], shot[at + 1], shot[at])


def painted():
    # The picker painted: its recent strip shows (a loaded machine maps the window well before
    # it paints it).
    global shot
    shot = screen.grab(0, 0, 1600, 1000)
    wx, wy = window["x"], window["y"]
    return screen_rgb(wx + 12 + 8, wy + 12 + 36 + 315 + 8) == "123456" and \
        screen_rgb(wx + 12 + 22 + 8, wy + 12 + 36 + 315 + 8) == "ABCDEF"


waited = []
if not wait_for(painted, STEP, what="the painted picker", log=waited):
    print(waited[0])
write_png(os.path.join(OUT, CASE + "-screen.png"), 1600, 1000, shot)

# The new and previous swatches show the colour the edit palette starts its page-object pickers
# from (C63D30); the recent strip the seeded colours in their order.
wx, wy = window["x"], window["y"]
check(window["w"] == 560 and window["h"] == 450, f"picker size {window['w']}x{window['h']}")
check(screen_rgb(wx + 12 + 340, wy + 12 + 36 + 20) == "C63D30", "the new swatch shows the starting colour")
check(screen_rgb(wx + 12 + 385, wy + 12 + 36 + 20) == "C63D30", "the previous swatch shows the starting colour")
check(screen_rgb(wx + 12 + 8, wy + 12 + 36 + 315 + 8) == "123456", "the first recent colour")
check(screen_rgb(wx + 12 + 22 + 8, wy + 12 + 36 + 315 + 8) == "ABCDEF", "the second recent colour")
xdotool("windowfocus", window["id"])
if CASE == "ok":
    xdotool("mousemove", wx + 12 + 340, wy + 12 + 36 + 240, "click", "1")
    time.sleep(0.2)
    xdotool("type", "--delay", "40", "ff8800")
    xdotool("key", "Return")
elif CASE == "cancel":
    xdotool("key", "Escape")
if CASE != "quit":
    check(wait_for(lambda: not picker_window(), STEP), "the picker closed")
    # The main window closes the run (Alt+F4, the Exit command), which saves when asked to.
    main = xdotool("search", "--onlyvisible", "--name", "square.pdf").split()
    if main:
        xdotool("windowfocus", "--sync", main[0])
        xdotool("key", "--clearmodifiers", "alt+F4")
try:
    # The quit case waits out the rest of the timer, then as long as any program's end.
    code = program.wait(timeout=(max(0, QUIT_AFTER - (time.monotonic() - started)) if CASE == "quit" else 0) + END)
except subprocess.TimeoutExpired:
    print(xdrive.abort_with_report(program, crashes))
    code = "timeout"
log.close()
check(code == 0, f"the run ended with status {code}")
stated = json.load(open(state)) if os.path.exists(state) else None
check(stated is not None, "the state dump was written at the close")
if CASE == "ok":
    check(os.path.exists(saved) and rendered_pixel(saved, 300, 392) == "FF8800", "the saved rectangle is #FF8800")
    ini = open(os.path.join(work, "data", "velomark", "palettes.ini")).read()
    check("recent=FF8800,123456,ABCDEF" in ini, f"recent colours: {ini!r}")
else:
    check(stated is not None and not stated.get("dirty"), "the document stayed clean")
    check(open(doc, "rb").read() == original, "the file is as it was")
    check(rendered_pixel(doc, 300, 392) == "FF0000", "the rectangle is still red")
for f in failures:
    print("FAIL", f)
print(f"{CASE}: {len(failures)} failures")
sys.exit(1 if failures else 0)
