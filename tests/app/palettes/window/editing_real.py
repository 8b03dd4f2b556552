#!/usr/bin/python3
"""The editing palettes in the real velomark under the caller's X server (xvfb-run), as a new user
meets them: the document opened by VELO_OPEN_DOC, a palette shown by VELO_RUN_VERBS, real X input
(xdotool) at the rectangles VELO_PALETTE_CONTENT_DUMP gives, the file saved at the close
(VELO_SAVE_ON_QUIT), and qpdf as the referee of what the palettes listed and the program saved.

    editing_real.py VELOMARK OUTDIR CASE [FILE...]

CASE: listing FILE...  the annotations palette lists, per page, exactly the /Annots entries of the
                       kinds the host reads (object numbers, kind labels, previews from /Contents or
                       /T), with the count line;
      edits            on the fixture of make_annotation_fixture.py: the square's row and the delete
                       button, the note's row, the edit button, typed text and Enter; the saved file
                       has no square, the note's new /Contents, every other annotation as it was,
                       and passes qpdf --check;
      markup           a square drawn with the rectangle tool (VELO_TOOL_GESTURE); the edit
                       palette's red preset, Dashed and a drag of the width slider, then its fill
                       colour button: the colour picker opens, ff8800 is typed into its hex field
                       and Enter; the saved square has /C of the preset, the dash [4 2], the width
                       the palette shows and /IC #FF8800, and palettes.ini's recent colours start
                       with FF8800;
      swatches FILE... the swatches palette lists the defaults of the document's colour space, then
                       the /Separation and /DeviceN colorant names qpdf finds;
      long PAGES       on a file of that many pages, each owning a note (tests/common/long_pdf.py):
                       the palette lists exactly qpdf's annotations; the first note's row and the
                       delete button, and right after it the list is qpdf's without that note; both
                       lists were laid out with no preview measured on the window's thread, and
                       the file saved on quitting holds the notes listed.
Exit 77 skips (a referee is missing).
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "bench"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "common"))
import xdrive  # noqa: E402
from benchlib import write_one_page_pdf  # noqa: E402
from xdrive import SHOW, STEP, END, xdotool  # noqa: E402

VELOMARK, OUT, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
FILES = sys.argv[4:]
# A run's own end, should the driver's close never reach it: beyond every wait of the run.
QUIT_AFTER = 2 * SHOW + 10 * STEP
for tool in ("xdotool", "qpdf"):
    if not shutil.which(tool):
        print(f"skipped: {tool} is not installed")
        sys.exit(77)
failures = []
KINDS = {"/Text": "Note", "/Sound": "Sound", "/Stamp": "Stamp", "/Square": "Rectangle", "/Circle": "Ellipse",
         "/Line": "Line", "/Ink": "Freehand", "/FreeText": "Text Box", "/Highlight": "Highlight",
         "/StrikeOut": "Strikeout", "/Underline": "Underline"}


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def wait_for(predicate, seconds):
    # A dump not written yet, or half written, or without the palette yet, counts as not ready.
    return xdrive.wait_for(predicate, seconds, errors=(OSError, ValueError, KeyError, IndexError, TypeError))


# -- qpdf as the referee

def qpdf_objects(path):
    # Status 3: warnings (a damaged file qpdf recovered), the JSON is there all the same.
    done = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages", path], capture_output=True,
                          text=True)
    if done.returncode not in (0, 3):
        raise RuntimeError(f"qpdf --json {path}: {done.stderr}")
    data = json.loads(done.stdout)
    return data["qpdf"][1], [p["object"] for p in data["pages"]]


def text_of(value):
    """A qpdf JSON string as text ("u:" text, "b:" bytes read as Latin-1)."""
    if not isinstance(value, str):
        return ""
    if value.startswith("u:"):
        return value[2:]
    if value.startswith("b:"):
        return bytes.fromhex(value[2:]).decode("latin-1")
    return value


def page_annotations(path):
    """Per page (0-based): [(object number, dictionary)] of its /Annots entries, in array order."""
    objects, pages = qpdf_objects(path)

    def value(ref):
        return objects.get("obj:" + ref, {}).get("value")

    out = []
    for page_ref in pages:
        annots = (value(page_ref) or {}).get("/Annots", [])
        if isinstance(annots, str):
            annots = value(annots) or []
        out.append([(int(r.split()[0]), value(r) or {}) for r in annots if isinstance(r, str) and r.endswith(" R")])
    return out


def trimmed(text):
    return text.strip(" \t\r\n\f\v")


def expected_listing(path):
    """Per page, the sorted (object, label, preview) of the annotations the palette lists."""
    listing = []
    for annots in page_annotations(path):
        rows = []
        for number, d in annots:
            subtype = d.get("/Subtype")
            if subtype not in KINDS:
                continue
            contents, author = trimmed(text_of(d.get("/Contents"))), text_of(d.get("/T"))
            # The host reads contents and author of notes and stamps, the author of sounds and the
            # contents of text boxes.
            if subtype in ("/Text", "/Stamp"):
                preview = contents or author
            elif subtype == "/Sound":
                preview = author
            elif subtype == "/FreeText":
                preview = contents
            else:
                preview = ""
            rows.append((number, KINDS[subtype], preview))
        listing.append(sorted(rows))
    return listing


def colorants(path):
    """The /Separation and /DeviceN colorant names of every object, first seen first."""
    objects, _ = qpdf_objects(path)
    names = []

    def name(n):
        if not isinstance(n, str) or not n.startswith("/"):
            return None
        raw, i = n[1:], 0
        out = bytearray()
        while i < len(raw):
            if raw[i] == "#" and i + 2 < len(raw) + 1:
                out.append(int(raw[i + 1:i + 3], 16))
                i += 3
            else:
                out += raw[i].encode()
                i += 1
        return out.decode("utf-8", "replace")

    def walk(v):
        if isinstance(v, list):
            if len(v) >= 2 and v[0] == "/Separation":
                names.append(name(v[1]))
            elif len(v) >= 2 and v[0] == "/DeviceN" and isinstance(v[1], list):
                names.extend(name(n) for n in v[1])
            for item in v:
                walk(item)
        elif isinstance(v, dict):
            for item in v.values():
                walk(item)

    for entry in objects.values():
        walk(entry.get("value", entry.get("stream", {}).get("dict")))
    seen = []
    for n in names:
        if n and n not in seen and n not in ("All", "None"):
            seen.append(n)
    return seen


# -- The program

class Run:
    def __init__(self, name, doc, verbs, extra=None):
        self.dir = os.path.join(OUT, CASE, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(os.path.join(self.dir, "data", "velomark"))
        os.makedirs(os.path.join(self.dir, "runtime"), mode=0o700)
        self.content = os.path.join(self.dir, "content.json")
        self.palettes = os.path.join(self.dir, "palettes.json")
        self.saved = os.path.join(self.dir, "saved.pdf")
        self.doc = doc
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.dir, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"), XDG_RUNTIME_DIR=os.path.join(self.dir, "runtime"),
                   VELO_NO_SINGLE_INSTANCE="1", VELO_NO_SPLASH="1", VELO_OPEN_DOC=doc, VELO_RUN_VERBS=verbs,
                   VELO_PALETTE_CONTENT_DUMP=self.content, VELO_PALETTES_DUMP=self.palettes,
                   VELO_QUIT_AFTER_MS=str(1000 * QUIT_AFTER))
        env.update(extra or {})
        self.log = open(os.path.join(self.dir, "velomark.log"), "w")
        self.program = subprocess.Popen([VELOMARK], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.main = wait_for(lambda: xdotool("search", "--all", "--onlyvisible", "--pid", self.program.pid, "--name",
                                             os.path.basename(doc)).split(), SHOW)

    def content_of(self, key):
        data = json.load(open(self.content))
        for p in data["palettes"]:
            if p["id"] == key and p["shown"]:
                return p["content"]
        return None

    def wait_content(self, key, predicate, seconds=STEP):
        def ready():
            c = self.content_of(key)
            return c if c is not None and predicate(c) else None
        return wait_for(ready, seconds)

    def palette_window(self, key):
        def found():
            for p in json.load(open(self.palettes))["palettes"]:
                if p["id"] == key and p["hwnd"]:
                    return p["hwnd"]
            return None
        return wait_for(found, STEP)

    def close(self):
        if self.main:
            xdotool("windowfocus", self.main[0])
            xdotool("key", "--clearmodifiers", "alt+F4")
        try:
            code = self.program.wait(timeout=END)
        except subprocess.TimeoutExpired:
            self.program.kill()
            code = "timeout"
        self.log.close()
        check(code == 0, f"{self.dir}: the run ended with status {code}")


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def click(rect):
    x, y = centre(rect)
    xdotool("mousemove", x, y)
    time.sleep(0.1)
    xdotool("click", 1)


def items_of(content):
    return [item for group in content["groups"] for item in group["items"]]


def item(content, obj):
    for i in items_of(content):
        if i["obj"] == obj:
            return i
    return None


# -- Cases

def corpus_files():
    """The files named on the command line; a missing one skips the case (no corpus here)."""
    for path in FILES:
        if not os.path.exists(path):
            print(f"skipped: {path} is not there")
            sys.exit(77)
    return FILES


def case_listing():
    for path in corpus_files():
        run = Run(os.path.basename(path), path, "x_toggle_annotations_palette")
        content = run.wait_content("annotations", lambda c: c["state"] in ("listed", "empty"), SHOW)
        run.close()
        if not check(content is not None, f"{path}: the annotations palette listed nothing"):
            continue
        expected = expected_listing(path)
        got = {}
        for group in content["groups"]:
            got[group["page"] - 1] = sorted((i["obj"], i["label"], i["preview"]) for i in group["items"])
        for page, rows in enumerate(expected):
            check(got.get(page, []) == rows, f"{path} page {page + 1}: listed {got.get(page, [])}, qpdf has {rows}")
        check(all(p < len(expected) and got[p] for p in got), f"{path}: pages listed beyond qpdf's: {sorted(got)}")
        total, pages = sum(len(r) for r in expected), sum(1 for r in expected if r)
        line = "No annotations." if not total else "%d annotation%s on %d page%s." % (
            total, "" if total == 1 else "s", pages, "" if pages == 1 else "s")
        check(content["count_line"] == line, f"{path}: count line {content['count_line']!r}, expected {line!r}")


def case_edits():
    fixture = os.path.join(OUT, CASE, "fixture.pdf")
    os.makedirs(os.path.dirname(fixture), exist_ok=True)
    subprocess.run([sys.executable, os.path.join(here, "make_annotation_fixture.py"), fixture], check=True)
    before = page_annotations(fixture)
    run = Run("edits", fixture, "x_toggle_annotations_palette",
              {"VELO_SAVE_ON_QUIT": "1", "VELO_SAVE_PATH": os.path.join(OUT, CASE, "edits", "saved.pdf")})
    typed = "Figures checked, 2 of 3"
    try:
        content = run.wait_content("annotations", lambda c: c["state"] == "listed" and item(c, 10) and item(c, 10)["rect"],
                                   SHOW)
        if not check(content is not None, "the fixture was not listed"):
            return
        # The square's row, then the delete button.
        click(item(content, 10)["rect"])
        content = run.wait_content("annotations", lambda c: c["selected"] == 10 and c["toolbar"][3]["enabled"])
        check(content is not None, "the square's row did not select it")
        click(content["toolbar"][3]["rect"])
        content = run.wait_content("annotations", lambda c: item(c, 10) is None and c["state"] == "listed")
        check(content is not None, "the square is still listed after the delete button")
        # The note's row, the edit button, typed text and Enter.
        click(item(content, 11)["rect"])
        content = run.wait_content("annotations", lambda c: c["selected"] == 11 and c["toolbar"][1]["enabled"])
        check(content is not None, "the note's row did not select it")
        click(content["toolbar"][1]["rect"])
        content = run.wait_content("annotations", lambda c: c["editing"] == 11)
        check(content is not None, "the edit button did not open the note's text")
        palette = run.palette_window("annotations")
        if palette:
            xdotool("windowfocus", "--sync", palette)
        xdotool("type", "--delay", "30", typed)
        check(run.wait_content("annotations", lambda c: c["note_text"] == typed) is not None, "the typed text")
        xdotool("key", "Return")
        # The document writes the edited note anew (it may take another object number).
        content = run.wait_content("annotations", lambda c: c["editing"] == 0 and
                                   [i["preview"] for i in c["groups"][0]["items"] if i["cls"] == "note"] == [typed])
        check(content is not None, "Enter did not give the note its new text")
    finally:
        run.close()
    saved = os.path.join(OUT, CASE, "edits", "saved.pdf")
    if not check(os.path.exists(saved), "nothing was saved"):
        return
    checked = subprocess.run(["qpdf", "--check", saved], capture_output=True, text=True)
    check(checked.returncode == 0 and "No syntax or stream encoding errors" in checked.stdout,
          "qpdf --check: " + checked.stdout + checked.stderr)
    after = page_annotations(saved)
    check(len(after) == 2, "two pages")
    # By subtype and rectangle, whatever numbers the save gave the objects.
    def keyed(pages):
        return [{(d.get("/Subtype"), json.dumps(d.get("/Rect"))): d for _, d in annots} for annots in pages]
    old, new = keyed(before), keyed(after)
    for page in range(2):
        for key, d in old[page].items():
            if key[0] == "/Square":
                check(key not in new[page], "the square is still in the saved file")
            elif key[0] == "/Text" and d.get("/T") == "u:Ada Lovelace":
                note = new[page].get(key, {})
                check(text_of(note.get("/Contents")) == typed, f"the note's /Contents: {note.get('/Contents')!r}")
            else:
                mine = {k: v for k, v in new[page].get(key, {}).items() if k != "/P"}
                theirs = {k: v for k, v in d.items() if k != "/P"}
                check(mine == theirs, f"page {page + 1} {key[0]} changed: {theirs} -> {mine}")
        # Beside the square gone, the edited note may have gained its pop-up.
        added = [k for k in new[page] if k not in old[page]]
        check(all(k[0] == "/Popup" for k in added) and len(added) <= (1 if page == 0 else 0),
              f"page {page + 1}: annotations added {added}")
        check(len(new[page]) - len(added) == len(old[page]) - (1 if page == 0 else 0), f"page {page + 1}: {sorted(new[page])}")


def case_markup():
    doc = os.path.join(OUT, CASE, "blank.pdf")
    os.makedirs(os.path.dirname(doc), exist_ok=True)
    write_one_page_pdf(doc, b"0 0 0 RG 72 72 m 540 72 l S")
    saved = os.path.join(OUT, CASE, "markup", "saved.pdf")
    run = Run("markup", doc, "x_toggle_edit_palette",
              {"VELO_TOOL_GESTURE": "tool_pdf_square;150,200;350,400", "VELO_SAVE_ON_QUIT": "1",
               "VELO_SAVE_PATH": saved})
    ini = os.path.join(run.dir, "data", "velomark", "palettes.ini")
    with open(ini, "w") as f:
        f.write("[colorpicker]\nrecent=123456\n")

    def control(c, zone, index=-1):
        for k in c["controls"]:
            if k["zone"] == zone and k["index"] == index:
                return k["rect"]
        return None

    def square(c):
        return c["markups"][0] if c["mode"] == 4 and len(c["markups"]) == 1 else None

    def near(a, b):
        return a is not None and all(abs(x - y) < 0.006 for x, y in zip(a, b))

    shown = {}
    try:
        content = run.wait_content("edit", lambda c: square(c) and square(c)["kind"] == "square" and control(c, 8, 0),
                                   SHOW)
        if not check(content is not None, "the edit palette did not list the drawn square"):
            return
        click(control(content, 8, 0))
        content = run.wait_content("edit", lambda c: square(c) and near(square(c)["color"], [0.78, 0.24, 0.19]))
        check(content is not None, "the red preset")
        click(control(content, 6))
        content = run.wait_content("edit", lambda c: square(c) and square(c)["dash"] == [4, 2])
        check(content is not None, "Dashed")
        # The width slider: press at a quarter, drag to the middle in steps, release.
        rect = control(content, 2)
        first = square(content)["width"]
        y = rect[1] + rect[3] // 2
        xdotool("mousemove", rect[0] + rect[2] // 4, y)
        xdotool("mousedown", 1)
        for i in range(1, 11):
            xdotool("mousemove", rect[0] + rect[2] // 4 + rect[2] * i // 40, y)
            time.sleep(0.03)
        xdotool("mouseup", 1)
        content = run.wait_content("edit", lambda c: square(c) and square(c)["width"] != first)
        if check(content is not None, "the width drag changed nothing"):
            shown["width"] = square(content)["width"]
        # The fill colour button opens the picker; ff8800 typed into its hex field, Enter.
        click(control(content, 13))
        ids = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Colour$").split(), SHOW)
        if check(ids, "the fill colour button opened no picker"):
            geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", ids[0]).split())
            wx, wy = int(geometry["X"]), int(geometry["Y"])
            xdotool("windowfocus", ids[0])
            xdotool("mousemove", wx + 12 + 340, wy + 12 + 36 + 240, "click", "1")
            time.sleep(0.2)
            xdotool("type", "--delay", "40", "ff8800")
            xdotool("key", "Return")
            check(wait_for(lambda: not xdotool("search", "--onlyvisible", "--name", "^Colour$").split(), STEP),
                  "the picker closed")
            content = run.wait_content("edit", lambda c: square(c) and near(square(c)["interior"], [1, 0x88 / 255, 0]))
            check(content is not None, "the picked fill")
    finally:
        run.close()
    if not check(os.path.exists(saved), "nothing was saved"):
        return
    checked = subprocess.run(["qpdf", "--check", saved], capture_output=True, text=True)
    check(checked.returncode == 0, "qpdf --check: " + checked.stdout + checked.stderr)
    squares = [d for _, d in page_annotations(saved)[0] if d.get("/Subtype") == "/Square"]
    if not check(len(squares) == 1, f"one square in the saved file: {squares}"):
        return
    d = squares[0]
    check(near(d.get("/C"), [0.78, 0.24, 0.19]), f"/C {d.get('/C')}")
    check(near(d.get("/IC"), [1, 0x88 / 255, 0]), f"/IC {d.get('/IC')}")
    bs = d.get("/BS", {})
    border = d.get("/Border", [])
    dash = bs.get("/D") if isinstance(bs, dict) and "/D" in bs else (border[3] if len(border) > 3 else None)
    check(dash == [4, 2], f"the dash {dash}")
    width = bs.get("/W") if isinstance(bs, dict) and "/W" in bs else (border[2] if len(border) > 2 else None)
    check("width" in shown and width is not None and "%.1f" % width == "%.1f" % shown["width"],
          f"the width {width}, the palette showed {shown.get('width')}")
    recent = [line for line in open(ini) if line.startswith("recent=")]
    check(recent and recent[0].startswith("recent=FF8800"), f"recent colours: {recent}")


def case_swatches():
    for path in corpus_files():
        run = Run(os.path.basename(path), path, "x_toggle_swatches_palette")
        # The document's inks land from the host's worker after the first listing.
        content = run.wait_content("swatches", lambda c: c["banner"] and not c["inks_pending"], SHOW)
        run.close()
        if not check(content is not None, f"{path}: the swatches palette showed nothing"):
            continue
        rgb = content["doc_space"] == "rgb"
        defaults = ["Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Black", "White"] if rgb else \
            ["Cyan", "Magenta", "Yellow", "Black"]
        names = [s["name"] for s in content["swatches"]]
        check(names[:len(defaults)] == defaults, f"{path}: defaults {names[:len(defaults)]}")
        spots = [s["name"] for s in content["swatches"] if s["spot"]]
        inks = [n for n in colorants(path) if rgb or n not in ("Cyan", "Magenta", "Yellow", "Black")]
        check(sorted(set(spots)) == sorted(inks) and len(spots) == len(set(spots)),
              f"{path}: spot swatches {spots}, qpdf's colorants {inks}")
        check(names[len(defaults):] == spots, f"{path}: the spot swatches follow the defaults: {names}")


def listing_of(content):
    got = {}
    for group in content["groups"]:
        got[group["page"] - 1] = sorted((i["obj"], i["label"], i["preview"]) for i in group["items"])
    return got


def count_line(listing):
    total, pages = sum(len(r) for r in listing), sum(1 for r in listing if r)
    return "No annotations." if not total else "%d annotation%s on %d page%s." % (
        total, "" if total == 1 else "s", pages, "" if pages == 1 else "s")


def case_long():
    pages = int(FILES[0]) if FILES else 5000
    path = os.path.join(OUT, CASE, "long.pdf")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([sys.executable, os.path.join(here, "..", "..", "..", "common", "long_pdf.py"), path, str(pages),
                    "--notes"], check=True)
    expected = expected_listing(path)
    check(sum(len(r) for r in expected) == pages, f"the file has {sum(len(r) for r in expected)} notes")
    saved = os.path.join(OUT, CASE, "long", "saved.pdf")
    run = Run("long", path, "x_toggle_annotations_palette",
              {"VELO_SAVE_ON_QUIT": "1", "VELO_SAVE_PATH": saved, "VELO_QUIT_AFTER_MS": str(1000 * (QUIT_AFTER + 2 * SHOW))})
    try:
        line = count_line(expected)
        content = run.wait_content("annotations", lambda c: c["state"] == "listed" and c["count_line"] == line, 2 * SHOW)
        if not check(content is not None, "the long file was not listed: " + json.dumps(run.content_of("annotations"))[:400]):
            return
        got = listing_of(content)
        check(all(got.get(p, []) == rows for p, rows in enumerate(expected)), "the list is not qpdf's")
        check(content["measured_here"] == 0, f"{content['measured_here']} previews measured on the window's thread")
        # The edit, on one page: the first note's row, then the delete button.
        first = content["groups"][0]["items"][0]
        click(first["rect"])
        content = run.wait_content("annotations", lambda c: c["selected"] == first["obj"] and c["toolbar"][3]["enabled"])
        if not check(content is not None, "the first note's row did not select it"):
            return
        click(content["toolbar"][3]["rect"])
        expected[0] = [r for r in expected[0] if r[0] != first["obj"]]
        line = count_line(expected)
        content = run.wait_content("annotations", lambda c: c["state"] == "listed" and item(c, first["obj"]) is None
                                   and c["count_line"] == line, 2 * SHOW)
        if not check(content is not None, "the list after the delete: " + json.dumps(run.content_of("annotations"))[:400]):
            return
        got = listing_of(content)
        check(all(got.get(p, []) == rows for p, rows in enumerate(expected) if rows) and
              all(got[p] for p in got), "the list after the delete is not qpdf's without the note")
        check(content["measured_here"] == 0,
              f"after the edit {content['measured_here']} previews measured on the window's thread")
    finally:
        run.close()
    # What was saved on quitting: every page's note but the deleted one, whatever numbers the
    # save gave the objects.
    if not check(os.path.exists(saved), "nothing was saved"):
        return
    def unnumbered(listing):
        return [sorted(r[1:] for r in rows) for rows in listing]
    check(unnumbered(expected_listing(saved)) == unnumbered(expected),
          "the saved file's annotations are not the listed ones without the note")


os.makedirs(OUT, exist_ok=True)
{"long": case_long, "listing": case_listing, "edits": case_edits, "markup": case_markup, "swatches": case_swatches}[CASE]()
for f in failures:
    print("FAIL", f)
print(f"{CASE}: {len(failures)} failures")
sys.exit(1 if failures else 0)
