#!/usr/bin/python3
"""velotool font-catalogue --all against fc-list and fontTools: the families (the interface
language's, here English, name of every sfnt face pattern that is not a variable font's whole-font
pattern), their order (case ignored, digit runs by value), each family's faces (one per weight,
width and slant, the first fc-list lists) with their names, bold, italic and width, the faces
chosen for regular and bold, and the axes of Inter's regular face as fontTools reads its fvar.

    fonts_referee.py VELOTOOL
Exit 77 skips (fc-list or fontTools missing).
"""
import json
import re
import shutil
import subprocess
import sys

if not shutil.which("fc-list"):
    print("skipped: fc-list is not installed")
    sys.exit(77)
try:
    from fontTools.ttLib import TTFont
except ImportError:
    print("skipped: python3-fonttools is not installed")
    sys.exit(77)

VELOTOOL = sys.argv[1]
failures = []
FIELDS = ["family", "familylang", "style", "stylelang", "postscriptname", "fullname", "fullnamelang", "weight",
          "slant", "width", "variable", "fontformat", "file", "index"]


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def localized(names, langs):
    """The English name, else the first."""
    pairs = list(zip(names, langs + [""] * (len(names) - len(langs))))
    for name, lang in pairs:
        if lang.lower() == "en" or lang.lower().split("-")[0] == "en":
            return name
    return names[0] if names else ""


def number(text):
    try:
        return int(round(float(text)))
    except ValueError:
        return None


fmt = "\t".join("%{" + f + "}" for f in FIELDS) + "\n"
faces = []
for line in subprocess.run(["fc-list", "--format", fmt], capture_output=True, text=True, check=True).stdout.splitlines():
    values = dict(zip(FIELDS, line.split("\t")))
    if len(values) != len(FIELDS):
        continue
    weight, width, slant = number(values["weight"]), number(values["width"]), number(values["slant"])
    if values["fontformat"] not in ("TrueType", "CFF") or values["variable"] == "True" or None in (weight, width):
        continue
    family = localized(values["family"].split(","), values["familylang"].split(","))
    if not family:
        continue
    style = localized(values["style"].split(","), values["stylelang"].split(","))
    full = localized(values["fullname"].split(","), values["fullnamelang"].split(",")) if values["fullname"] else ""
    faces.append({"family": family, "style": style, "ps": values["postscriptname"], "full": full, "weight": weight,
                  "width": width, "slant": slant or 0, "file": values["file"], "index": int(values["index"] or 0)})

env = {"PATH": "/usr/bin:/bin", "LANGUAGE": "en", "LC_ALL": "C.UTF-8"}
catalogue = json.loads(subprocess.run([VELOTOOL, "font-catalogue", "--all"], capture_output=True, text=True, check=True,
                                      env=env).stdout)

# Families: the same set, in the collation order (case ignored, numbers by value).
expected_families = sorted({f["family"] for f in faces})
check(sorted(catalogue["families"]) == expected_families,
      f"families: {sorted(catalogue['families'])} against fc-list's {expected_families}")


def natural(name):
    return [int(part) if part.isdigit() else part.casefold() for part in re.split(r"(\d+)", name)]


check(catalogue["families"] == sorted(catalogue["families"], key=natural), f"family order: {catalogue['families']}")

details = {d["family"]: d for d in catalogue["details"]}
check(sorted(details) == expected_families, "details for every family")
for family in expected_families:
    seen, expected = set(), []
    for f in faces:
        key = (f["weight"], f["width"], f["slant"])
        if f["family"] != family or key in seen:
            continue
        seen.add(key)
        name = f["ps"] or f["full"] or (family + " " + f["style"] if f["style"] else family)
        expected.append((f["style"], name, f["weight"] >= 180, f["slant"] != 0, f["width"] == 100, f["weight"]))
    got = details.get(family, {"faces": [], "match": {}})
    mine = sorted((x["face_name"], x["font_name"], x["bold"], x["italic"], x["normal_width"]) for x in got["faces"])
    check(mine == sorted(e[:5] for e in expected), f"{family}: faces {mine} against {sorted(e[:5] for e in expected)}")
    # Regular and bold: the upright face nearest in weight to 400 (700), at normal width when there is one.
    for key, bold, target in (("regular", False, 80), ("bold", True, 200)):
        candidates = [e for e in expected if e[2] == bold and not e[3]]
        normal = [e for e in candidates if e[4]] or candidates
        if not normal:
            check(got["match"].get(key) == "", f"{family}: {key} should be empty")
            continue
        best = min(abs(e[5] - target) for e in normal)
        check(got["match"].get(key) in [e[1] for e in normal if abs(e[5] - target) == best],
              f"{family}: {key} face {got['match'].get(key)!r}")

# Inter's axes: those of its regular face (the first fc-list lists at regular weight, upright and
# normal width), visible ones, as fontTools reads the fvar table.
inter = [f for f in faces if f["family"] == "Inter"]
if check(inter, "Inter is not installed (fonts-inter-variable, scripts/setup.sh)"):
    regular = next(f for f in inter if (f["weight"], f["width"], f["slant"]) == (80, 100, 0))
    font = TTFont(regular["file"], fontNumber=regular["index"] & 0xFFFF)
    order = {"wght": 0, "wdth": 1, "opsz": 2, "ital": 3, "slnt": 4}
    axes = [a for a in font["fvar"].axes if not (a.flags & 1) and a.maxValue > a.minValue]
    axes.sort(key=lambda a: (order.get(a.axisTag, 5), a.axisTag if a.axisTag not in order else ""))
    expected_axes = [(a.axisTag, a.minValue, a.maxValue, min(max(a.defaultValue, a.minValue), a.maxValue)) for a in axes]
    got_axes = [(a["tag"], a["min"], a["max"], a["default"]) for a in details["Inter"]["axes"]]
    check(got_axes == expected_axes, f"Inter's axes {got_axes} against fvar's {expected_axes}")
    check(details["Inter"]["axes"][0]["name"] == "Weight", "the weight axis is named Weight")

for f in failures:
    print("FAIL", f)
print(f"font catalogue: {len(failures)} failures, {len(expected_families)} families")
sys.exit(1 if failures else 0)
