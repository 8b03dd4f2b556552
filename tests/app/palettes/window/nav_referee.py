#!/usr/bin/python3
"""What qpdf reads in a PDF, as JSON on standard output, for the navigation palettes' X tests.

    nav_referee.py outline FILE   -> [{"title", "depth", "page" (from 1, 0 for none), "open"}] in pre-order
    nav_referee.py struct FILE    -> {"count", "leaves", "lang", "marked", "alts": {"/Figure": [...]}}
"""
import json
import subprocess
import sys


def qpdf_json(path, *keys):
    args = ["qpdf", "--json=1"] + ["--json-key=" + k for k in keys] + [path]
    out = subprocess.run(args, capture_output=True, timeout=60)
    return json.loads(out.stdout)


def outline(path):
    rows = []

    def walk(items, depth):
        for o in items:
            rows.append({"title": o["title"], "depth": depth, "page": o.get("destpageposfrom1") or 0,
                         "open": bool(o.get("open"))})
            walk(o.get("kids", []), depth + 1)

    walk(qpdf_json(path, "outlines")["outlines"], 0)
    return rows


def struct(path):
    objects = qpdf_json(path, "objects")["objects"]

    def resolve(v):
        seen = 0
        while isinstance(v, str) and v.endswith(" R") and seen < 50:
            v = objects.get(v)
            seen += 1
        return v

    root = resolve(objects["trailer"]["/Root"])
    out = {"count": 0, "leaves": 0, "lang": "", "marked": None, "alts": {}}
    lang = root.get("/Lang")
    if isinstance(lang, str):
        out["lang"] = lang[2:] if lang.startswith("u:") else lang
    mark = resolve(root.get("/MarkInfo"))
    if isinstance(mark, dict) and "/Marked" in mark:
        out["marked"] = bool(mark["/Marked"])
    tree = resolve(root.get("/StructTreeRoot"))
    visited = set()

    def kid(k, depth):
        if depth > 200:
            return
        if isinstance(k, str) and k.endswith(" R"):
            if k in visited:
                return
            visited.add(k)
        k = resolve(k)
        if isinstance(k, int):
            out["leaves"] += 1
        elif isinstance(k, list):
            for e in k:
                kid(e, depth + 1)
        elif isinstance(k, dict):
            if k.get("/Type") in ("/MCR", "/OBJR"):
                out["leaves"] += 1
            elif "/S" in k:
                out["count"] += 1
                alt = k.get("/Alt")
                if isinstance(alt, str):
                    out["alts"].setdefault(k["/S"], []).append(alt[2:] if alt.startswith("u:") else alt)
                kid(k.get("/K"), depth + 1)

    if isinstance(tree, dict):
        kid(tree.get("/K"), 0)
    return out


what, path = sys.argv[1], sys.argv[2]
print(json.dumps(outline(path) if what == "outline" else struct(path)))
