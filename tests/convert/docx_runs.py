#!/usr/bin/env python3
"""Prints, as JSON, the text of a Word package's paragraphs as python-docx reads their runs.

    docx_runs.py DOCX

Each paragraph is the concatenation of its runs' text exactly as stored: no normalisation, so a
ligature code point left in a run stays visible. {"docx": null} when python-docx is missing.
"""
import json, sys

try:
    import docx
except ImportError:
    print(json.dumps({"docx": None}))
    sys.exit(0)

document = docx.Document(sys.argv[1])
print(json.dumps({"docx": True, "paragraphs": ["".join(r.text for r in p.runs) for p in document.paragraphs]}))
