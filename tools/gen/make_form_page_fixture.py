#!/usr/bin/python3
"""Writes a paper whose pages are each one page-sized form XObject, as some typesetting pipelines
make them: pages 1-2 of the given PDF, each page's content moved into a form /Fm0 whose /BBox
and the page's /MediaBox are [100 0 695.22 792] (595.22 units wide, off the origin), the page's
content then being just `q /Fm0 Do Q`. Text inside a form is drawn by the canvas as a picture of
the form, so its pixels must land as the page's own would.

    /usr/bin/python3 tools/gen/make_form_page_fixture.py SOURCE.pdf OUT.pdf

Needs qpdf (11 or later, for its JSON input).
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

BOX = [100, 0, 695.22, 792]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        two = os.path.join(tmp, "two.pdf")
        subprocess.run(["qpdf", source, "--pages", source, "1-2", "--", two], check=True)
        as_json = os.path.join(tmp, "two.json")
        subprocess.run(["qpdf", "--json-output", "--json-stream-data=inline", "--decode-level=generalized", two, as_json],
                       check=True)
        with open(as_json, encoding="utf-8") as f:
            doc = json.load(f)
        objects = doc["qpdf"][1]
        next_id = doc["qpdf"][0]["maxobjectid"] + 1

        def stream_data(ref):
            return base64.b64decode(objects["obj:" + ref]["stream"]["data"])

        for key in [k for k, v in objects.items() if isinstance(v.get("value"), dict) and v["value"].get("/Type") == "/Page"]:
            page = objects[key]["value"]
            contents = page["/Contents"]
            refs = contents if isinstance(contents, list) else [contents]
            data = b"\n".join(stream_data(r) for r in refs)
            form, wrapper = f"{next_id} 0 R", f"{next_id + 1} 0 R"
            next_id += 2
            objects["obj:" + form] = {"stream": {"dict": {"/Type": "/XObject", "/Subtype": "/Form", "/BBox": BOX,
                                                           "/Resources": page["/Resources"]},
                                                  "data": base64.b64encode(data).decode()}}
            objects["obj:" + wrapper] = {"stream": {"dict": {}, "data": base64.b64encode(b"q /Fm0 Do Q\n").decode()}}
            page["/Contents"] = wrapper
            page["/Resources"] = {"/XObject": {"/Fm0": form}}
            page["/MediaBox"] = BOX
        doc["qpdf"][0]["maxobjectid"] = next_id - 1
        with open(as_json, "w", encoding="utf-8") as f:
            json.dump(doc, f)
        subprocess.run(["qpdf", "--json-input", as_json, out], check=True)


if __name__ == "__main__":
    main()
