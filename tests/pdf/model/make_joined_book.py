#!/usr/bin/env python3
"""A long book: every page of SRC, COPIES times over, joined by `qpdf --empty --pages` into OUT,
then each page given resources of its own by qpdf's JSON update, as a real book's pages have
(the joined copies share one resource dictionary per page of SRC): with --direct-resources
written in the page's own dictionary, else as an object of its own that the page names.

    make_joined_book.py OUT SRC COPIES [--direct-resources]
"""
import json
import os
import subprocess
import sys
import tempfile


def main(out, src, copies, direct):
    with tempfile.TemporaryDirectory(prefix="velo-joined-") as tmp:
        joined = os.path.join(tmp, "joined.pdf")
        pages = []
        for _ in range(copies):
            pages += [src, "1-z"]
        subprocess.run(["qpdf", "--empty", "--pages"] + pages + ["--", joined], check=True)
        listing = json.loads(subprocess.run(["qpdf", "--json-output", "--json-stream-data=none", joined],
                                            check=True, capture_output=True).stdout)
        objects = {}
        for entry in listing["qpdf"][1:]:
            objects.update(entry)
        highest = max(int(key.split()[0][4:]) for key in objects if key.startswith("obj:"))
        changed = {}
        for key, obj in sorted(objects.items()):
            value = obj.get("value")
            if not isinstance(value, dict) or value.get("/Type") != "/Page":
                continue
            ref = value.get("/Resources")
            if not isinstance(ref, str) or not ref.endswith(" R"):
                continue
            page = dict(value)
            resources = objects["obj:" + ref]["value"]
            if direct:
                page["/Resources"] = resources
            else:
                highest += 1
                changed["obj:%d 0 R" % highest] = {"value": resources}
                page["/Resources"] = "%d 0 R" % highest
            changed[key] = {"value": page}
        update = os.path.join(tmp, "update.json")
        with open(update, "w") as f:
            json.dump({"qpdf": [{"jsonversion": 2, "pushedinheritedpageresources": False,
                                 "calledgetallpages": False, "maxobjectid": highest}, changed]}, f)
        subprocess.run(["qpdf", joined, "--update-from-json=" + update, out], check=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), "--direct-resources" in sys.argv[4:])
